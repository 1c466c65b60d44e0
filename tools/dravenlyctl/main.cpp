// dravenlyctl: the support tool. Reads and repairs what the program keeps,
// through the program's own code.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "core/identity.h"
#include "core/translate.h"

namespace {

constexpr const char* kUsage =
    "usage: dravenlyctl <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  settings                                   every setting as the program loads it\n"
    "  registry get <HKCU|HKLM>\\<key> <name>\n"
    "  registry set <HKCU|HKLM>\\<key> <name> <value> [--type dword|sz|binary]\n"
    "  registry delete <HKCU|HKLM>\\<key> <name>\n"
    "  registry list <HKCU|HKLM>\\<key>            values and subkeys of a key\n"
    "  version [<file>]                           file version of a program (default: this one)\n"
    "  store list [--all]                         the newest 50 (or all) records of the call folder:\n"
    "                                             entry id, received, type, direction, duration, subject, "
    "audio file\n"
    "  store show <entry-id>                      every fact of one record\n"
    "  skype [--timeout SECONDS] [--inject]       attach to Skype as another client, introduce, print\n"
    "                                             what the link learnt; exit 3 not running, 4 refused,\n"
    "                                             5 timed out, 6 no X display. --inject also puts the\n"
    "                                             capture library into Skype as the program does, and\n"
    "                                             takes it out at the end; refused (exit 1) while\n"
    "                                             Dravenly runs\n"
    "  convert <in.wav> <out.wav|out.mp3> [--format F]\n"
    "                                             convert through the recorder's chain; F is mp3:24000:32,\n"
    "                                             pcm:48000:16:1, alaw:8000, mulaw:8000 (default: mp3 for "
    ".mp3)\n"
    "  formats                                    every format the drivers offer, with its description\n"
    "  conveyor                                   the capture conveyor's header and head item, and the\n"
    "                                             recording-signal fields; changes nothing\n"
    "  monitor [--follow]                         the recording monitor record as the Call Details window\n"
    "                                             reads it; --follow prints it again whenever it changes\n"
    "  capture --pid PID [--seconds N] [--scope 1|2|3] [--format mp3|wav|wma] [--raw] [--stereo]\n"
    "          [OUTDIR]\n"
    "                                             put the capture library into a PulseAudio client of\n"
    "                                             yours and print each second, per side, the items,\n"
    "                                             stream keys, formats, seconds and level received; scope\n"
    "                                             1 this side, 2 both (default), 3 the other side; runs\n"
    "                                             N seconds or until Ctrl-C, then takes the library out.\n"
    "                                             With OUTDIR (made when missing) the call is recorded\n"
    "                                             there instead, by the program's sound channel and\n"
    "                                             recorder, as capture-<program>-<YYYYMMDD-HHMMSS>.<ext>\n"
    "                                             in the format given (default mp3: MPEG Layer-3 24 kHz\n"
    "                                             mono 32 kbit/s; wav: PCM 48 kHz mono; wma needs\n"
    "                                             tz_wmf.so); --raw also keeps each side in \"This\n"
    "                                             Side.wav\" and \"Other Side.wav\"; --stereo records\n"
    "                                             this side on the left channel and the other on the\n"
    "                                             right (mp3 then at 64 kbit/s). The settings are\n"
    "                                             not changed. Exit 3 Dravenly is running, 4 the process\n"
    "                                             ended\n"
    "  record [--seconds N]                       run Dravenly's core without its windows against the\n"
    "                                             running Skype: every call is followed, recorded and\n"
    "                                             filed with the settings and store of the program;\n"
    "                                             prints each call's changes and where its recording was\n"
    "                                             filed. Runs N seconds or until Ctrl-C (the call in\n"
    "                                             progress is filed). Exit 3 Dravenly is running, 6 no\n"
    "                                             X display\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace dravenly;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? ctl::kExitUsage : ctl::kExitOk;
  }
  InitIdentityGlobals();
  InitTranslations();
  const ctl::Args rest(args.data() + 1, args.size() - 1);
  try {
    if (args[0] == "settings") return ctl::RunSettingsCommand(rest);
    if (args[0] == "registry") return ctl::RunRegistryCommand(rest);
    if (args[0] == "version") return ctl::RunVersionCommand(rest);
    if (args[0] == "store") return ctl::RunStoreCommand(rest);
    if (args[0] == "skype") return ctl::RunSkypeCommand(rest);
    if (args[0] == "convert") return ctl::RunConvertCommand(rest);
    if (args[0] == "formats") return ctl::RunFormatsCommand(rest);
    if (args[0] == "conveyor") return ctl::RunConveyorCommand(rest);
    if (args[0] == "monitor") return ctl::RunMonitorCommand(rest);
    if (args[0] == "capture") return ctl::RunCaptureCommand(rest);
    if (args[0] == "record") return ctl::RunRecordCommand(rest);
    throw ctl::UsageError("unknown command '" + args[0] + "'");
  } catch (const ctl::UsageError& error) {
    std::fprintf(stderr, "dravenlyctl: %s\n\n%s", error.what(), kUsage);
    return ctl::kExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dravenlyctl: %s\n", error.what());
    return ctl::kExitFailed;
  }
}
