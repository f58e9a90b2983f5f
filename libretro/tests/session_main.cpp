// One session of the test front end in a process that has run nothing
// before: the reference that later sessions in a busy process must match.
//   lrtest_session TRACE CONTENT SYSTEMDIR [KEY=VALUE ...]   (SYSTEMDIR "-": none)
#include <cstdio>
#include <cstring>

#include "frontend.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: lrtest_session TRACE CONTENT SYSTEMDIR [KEY=VALUE ...]\n");
        return 2;
    }
    lrtest::SessionSpec spec;
    spec.path = argv[2];
    if (std::strcmp(argv[3], "-") != 0)
        spec.systemDir = argv[3];
    for (int i = 4; i < argc; i++) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "lrtest_session: '%s' is not KEY=VALUE\n", argv[i]);
            return 2;
        }
        spec.options[std::string(argv[i], static_cast<std::size_t>(eq - argv[i]))] = eq + 1;
    }
    lrtest::SessionTrace trace;
    {
        lrtest::Frontend fe;
        trace = lrtest::RunSession(fe, spec);
    }
    return lrtest::WriteTrace(argv[1], trace) ? 0 : 1;
}
