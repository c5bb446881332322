// Runs Installer.vbs and the Installer.cmd that it names, as the launcher's self-update wrote
// them: usage: corvane-scripthost SCRIPT.vbs
#include <exception>
#include <iostream>

#include "ToolMain.h"
#include "platform/ScriptHost.h"

static int toolMain(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: corvane-scripthost SCRIPT.vbs\n";
        return 2;
    }
    try {
        corvane::runScriptFile(argv[1], corvane::systemScriptActions());
    } catch (const std::exception& error) {
        std::cerr << "corvane-scripthost: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-scripthost", [&] { return toolMain(argc, argv); });
}
