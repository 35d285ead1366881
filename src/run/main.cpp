/*
 * Turns the command line into an exit code and wraps the work in process start-up and shutdown.
 * Control enters at run_process, which answers a version request at once, otherwise builds the run
 * context, sets up the logging in its temporary folder and hands over to run_command. That one
 * checks the arguments, runs the chosen command and passes the outcome on to the event log and, if
 * asked for, the report file. Exceptions end here as exit code 1, logged once the loggers exist
 * and written to standard error before that.
 */
#include "main.hpp"

#include <exception>

#include "brimlox_version.h"
#include "display_name.hpp"
#include "errors.hpp"
#include "exit_codes.hpp"
#include "log_setup.hpp"
#include "make_run_context.hpp"
#include "paths.hpp"
#include "platform.hpp"
#include "run_report.hpp"
#include "set_disclaimer.hpp"

namespace brimlox {

// The two command words come from the constants run_command compares with, so the text follows a
// change to them; --report and --version are spelled out here and have to be kept in step by hand.
void print_usage(const std::string& program) {
    platform::write_stdout("Usage:\n" +
                           format_message("{} {} <path-to-disclaimer> <email-address> "
                                          "#Note: Include filename in the path, but "
                                          "without the extension!",
                                          program, kSetDisclaimerCommand) +
                           "\n" +
                           format_message("{} {} <path-to-disclaimer> <email-address> "
                                          "#Exit code 0: nothing to change, 12: set-disclaimer "
                                          "would change a signature",
                                          program, kCheckDisclaimerCommand) +
                           "\n" +
                           "<email-address>: an address (anna@example.com), @domain (every "
                           "account whose name ends with it: @example.com), or several of these "
                           "separated by commas (anna@example.com,@example.de)\n" +
                           "Either command may end with --report <file>: a line per run in that "
                           "CSV file (the last 20 kept)\n" +
                           format_message("{} --version", program) + "\n");
}

int run_command(const RunContext& ctx, const std::vector<std::string>& args) {
    constexpr const char* kLoggedAs = "main";
    // An empty list is accepted too: the usage text then shows no program name.
    const std::string program = args.empty() ? std::string() : args[0];
    try {
        if (args.size() <= 1) {
            BRIM_LOG_AS(Level::Error, kLoggedAs, "No arguments provided");
            print_usage(program);
            return kExitInvalidArgs;
        }
        // The program path counts, so a command with its set and address makes 4 entries, and
        // --report with its file makes 6. With 5, as when the file name after --report is left
        // out, the usage text is printed and nothing runs.
        const bool reported = args.size() == 6 && args[4] == "--report";
        const bool command = args.size() == 4 || reported;
        if (command && (args[1] == kSetDisclaimerCommand || args[1] == kCheckDisclaimerCommand)) {
            const RunRequest request{args[1], args[2], args[3]};
            RunOutcome outcome;
            if (args[1] == kSetDisclaimerCommand) {
                set_disclaimer(ctx, args[2], args[3], &outcome);
            } else {
                check_disclaimer(ctx, args[2], args[3], &outcome);
            }
            // Both reporting functions are noexcept and return nothing, so the command's own exit
            // code stands whatever becomes of the event or the report.
            report_run_event(request, outcome);
            if (reported) write_report(ctx, args[5], request, outcome);
            return outcome.code;
        }
        BRIM_LOG_AS(Level::Error, kLoggedAs, "Unknown argument option(s)");
        print_usage(program);
        return kExitInvalidArgs;
    } catch (const std::exception& e) {
        BRIM_LOG_AS(Level::Error, kLoggedAs, e.what());
        // The command threw before handing over an outcome, so one is built here for the event;
        // arguments that were not given become empty strings.
        RunOutcome outcome;
        outcome.code = kExitUnknownError;
        outcome.reason = e.what();
        report_run_event({args.size() > 1 ? args[1] : "", args.size() > 2 ? args[2] : "",
                          args.size() > 3 ? args[3] : ""},
                         outcome);
    } catch (...) {
        BRIM_LOG_AS(Level::Error, kLoggedAs, "Unknown failure");
    }
    // Reached from both handlers above; every path inside the try block returns its own code.
    return kExitUnknownError;
}

int run_process(const std::vector<std::string>& args) {
    // Asked before anything is set up: it needs neither APPDATA nor the temporary folder.
    if (args.size() == 2 && args[1] == "--version") {
        platform::write_stdout(std::string("brimtool ") + BRIMLOX_VERSION + "\n");
        // Matches only when --version is the sole argument; with another one behind it, the run
        // starts up and ends as an unknown option with exit code 2.
        return kExitSuccess;
    }
    RunContext ctx;
    try {
        // Has to come first: both log files are placed in the temporary folder the context names.
        ctx = make_run_context();
        init_disclaimer_unit(ctx);
        init_logger(kLoggerName, join_path(ctx.temp_folder, "brimtool.log"), kAppDisplayName,
                    "DEBUG", "INFO");
    } catch (const std::exception& e) {
        // The logger may not be set up yet, so the failure goes to standard error and to the event
        // log.
        platform::write_stderr_line(std::string("brimtool: cannot start: ") + e.what());
        RunOutcome outcome;
        outcome.code = kExitUnknownError;
        outcome.reason = std::string("cannot start: ") + e.what();
        report_run_event({args.size() > 1 ? args[1] : "", args.size() > 2 ? args[2] : "",
                          args.size() > 3 ? args[3] : ""},
                         outcome);
        return kExitUnknownError;
    } catch (...) {
        platform::write_stderr_line("brimtool: cannot start: unknown failure");
        return kExitUnknownError;
    }
    LOG_DEBUG(format_message("brimtool {} ({})", BRIMLOX_VERSION, platform::system_name()));
    const int code = run_command(ctx, args);
    // Done after run_command has returned, so that the records of its failure handlers still find
    // their sinks.
    get_logger(kLoggerName).clear_sinks();
    return code;
}

}  // namespace brimlox
