/*
 * Splits arguments into options and operands by a command's option table, words usage errors and
 * describes the running process's console. ParseArgs prints nothing: it stops at the first mistake
 * and puts the text in error, so callers must look there before using the rest. Options are stored
 * under their long name however they were typed, and Has and Value must be asked with that name.
 */
#include "Console.h"

#ifdef _WIN32
#include <io.h>
#define QU_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define QU_ISATTY(f) isatty(fileno(f))
#endif

Console ProcessConsole() {
    Console console;
    console.terminal = QU_ISATTY(stderr) != 0;
    return console;
}

bool ParsedArgs::Has(const std::string& longName) const {
    for (const auto& [name, value] : options) {
        if (name == longName)
            return true;
    }
    return false;
}

// Empty both when the option is absent and when its value is empty; Has tells the two apart.
std::string ParsedArgs::Value(const std::string& longName) const {
    std::string found;
    for (const auto& [name, value] : options) {
        if (name == longName)
            found = value;
    }
    return found;
}

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are operands, as is everything after the first "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        const size_t eq = arg.find('=');
        // The rfind call tests for a leading "--"; only such a name is cut at '='. "--log=a.txt"
        // gives "--log", while "-o=x" stays whole and does not match "-o".
        const std::string name = arg.substr(0, arg.rfind("--", 0) == 0 ? eq : std::string::npos);
        const OptionSpec* option = nullptr;
        for (const OptionSpec& s : specs) {
            if (name == s.longName || (s.shortName && name == s.shortName))
                option = &s;
        }
        if (!option) {
            parsed.error = "unknown option '" + arg + "'";
            return parsed;
        }
        std::string value;
        if (option->takesValue) {
            // The sizes agree only if the name was cut at '='. Just the first '=' splits, so
            // "--log=a=b" yields "a=b" and "--log=" an empty value. Otherwise the next argument is
            // taken, even if it looks like an option.
            if (eq != std::string::npos && name.size() == eq) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                parsed.error = "option '" + name + "' needs a value";
                return parsed;
            }
        } else if (name.size() != arg.size()) {
            parsed.error = "option '" + name + "' takes no value";
            return parsed;
        }
        parsed.options.emplace_back(option->longName, value);
    }
    return parsed;
}

int UsageError(Console& console, const char* command, const std::string& message,
               const char* usage) {
    // The first line of the usage text is the synopsis; --help has the rest.
    const std::string text(usage);
    std::fprintf(console.err, "dtool %s: %s\n%s\nRun 'dtool %s --help' for the details.\n", command,
                 message.c_str(), text.substr(0, text.find('\n')).c_str(), command);
    return 2;
}
