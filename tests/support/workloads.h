// The whole-machine workloads that the frame-hash table pins down and the
// frame benchmark times: ready screens, a DOS prompt, a text program, a
// hi-res game, a GTIA picture, the demo, the 5200 and the artifacting modes.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// The workloads' names, in table order.
const std::vector<std::string> &FrameWorkloadNames();

// Writes the fixture files the workload needs into `dir` (the demo comes
// from the build tree) and initialises the machine for it; false when the
// workload is unknown, a file is missing or the machine did not start.
bool StartFrameWorkload(const std::string &name, const std::string &dir);

// Takes out what a workload put in (program, disks, cartridge).
void EndFrameWorkload();

}  // namespace testsupport
