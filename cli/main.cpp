// zovconv: converts pictures to zov files and back, and describes zov files.
#include "command_line.h"
#include "commands.h"

#include <cerrno>
#include <cstring>
#include <iostream>

// Turns the argument list into one exit status: 2 for a usage error, otherwise what RunCommand
// returns, or 1 when standard output has failed.
int main(int argc, char** argv)
{
    const TParseResult parsed = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (!parsed.UsageError.empty()) {
        std::cerr << "zovconv: " << parsed.UsageError << "\nTry 'zovconv --help' for more information.\n";
        return 2;
    }
    const TCommand& command = parsed.Command;
    int status = 0;
    if (command.Action == TAction::Help)
        std::cout << UsageText();
    else if (command.Action == TAction::Version)
        std::cout << "zovconv " ZOV_VERSION "\n";
    else
        status = RunCommand(command, std::cout, std::cerr);
    // Buffered text may meet a full disk only when flushed, so the stream is tested after this;
    // otherwise lost output could still end with status 0.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "zovconv: Cannot write file standard output: " << std::strerror(errno) << std::endl;
        return 1;
    }
    return status;
}
