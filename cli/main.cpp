// zovconv: converts pictures to zov files and back, and describes zov files.
#include "command_line.h"
#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

namespace {

int Report(const std::string& message)
{
    std::cerr << "zovconv: " << message << std::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const TParseResult parsed = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (!parsed.UsageError.empty()) {
        std::cerr << "zovconv: " << parsed.UsageError << "\n\n" << UsageText();
        return 2;
    }
    const TCommand& command = parsed.Command;
    try {
        switch (command.Action) {
        case TAction::Help:
            std::cout << UsageText();
            break;
        case TAction::Version:
            std::cout << "zovconv " ZOV_VERSION "\n";
            break;
        case TAction::Encode:
            RunEncode(command, std::cout);
            break;
        case TAction::Decode:
            RunDecode(command);
            break;
        case TAction::Info:
            RunInfo(command, std::cout);
            break;
        }
    } catch (const ZovError& e) {
        return Report(e.what());
    } catch (const std::bad_alloc&) {
        return Report("out of memory");
    } catch (const std::exception& e) {
        return Report(e.what());
    }
    std::cout.flush();
    if (!std::cout)
        return Report(std::string("cannot write the report: ") + std::strerror(errno));
    return 0;
}
