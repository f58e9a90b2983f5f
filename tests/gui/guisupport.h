// Shared set-up of the window tests: a private settings file and the
// host hooks of the application.
#pragma once
#include <string>
#include <vector>

// Points the settings at a fresh file in the test directory and loads the defaults.
void GuiTest_FreshSettings(const char *name);
// The settings file's text.
std::string GuiTest_SettingsText();
// Starts the machine on the built-in OS with `extra` arguments.
bool GuiTest_StartMachine(const std::vector<std::string> &extra = {});
