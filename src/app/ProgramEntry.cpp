// The program entry.
#include "app/ProgramEntry.h"

#include "app/ApplicationDesc.h"
#include "app/CommandLine.h"
#include "app/EngineApplication.h"
#include "app/EngineManager.h"
#include "app/MessageUtil.h"
#include "base/io/FileSystem.h"
#include "base/io/FileUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/XMLConfigFile.h"
#include "base/log/FileLogSink.h"
#include "base/log/Log.h"
#include "base/log/LogOsMessageSink.h"
#include "base/util/PathUtil.h"
#include "platform/os/OsSignals.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

std::string ProgramEntry::getUsageText()
{
    return std::string("Usage:\n") + "-script startup script (mandatory)\n" + "-name application name\n" +
           "-base base file relocation path\n";
}

void ProgramEntry::prepareProfileConfig(const std::string& templatePath, const std::string& profileFolder,
                                        const std::string& applicationName)
{
    const std::string profilePath = profileFolder + "game.xml";
    if (FileUtil::getPathType(profilePath) != FileUtil::PATH_FILE) {
        std::string folder = profileFolder;
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!FileUtil::createDirectory(folder) || !FileUtil::copyFile(templatePath, profilePath, true)) {
            MessageUtil::showErrorMessage(applicationName,
                                          "Can't copy xml config file: " + templatePath + " to " + profilePath);
            std::exit(1);
        }
    }
    // A fresh copy keeps the template's write time, so it asks nothing.
    if (FileUtil::getFileTime(templatePath) > FileUtil::getFileTime(profilePath)) {
        bool replace = MessageUtil::askYesNo(
            "Replace profile game.xml",
            "The game.xml in the bin path is newer than the game.xml in the profile path.\n\nDo you want to "
            "replace the profile game.xml with the game.xml in the bin directory?");
        if (replace)
            FileUtil::copyFile(templatePath, profilePath, true);
    }
}

int ProgramEntry::runGuarded(int argc, char** argv, uint64_t expectedArchiveChecksum)
{
    CommandLine commandLine(argc, argv);
    if (argc < 3) {
        MessageUtil::showErrorMessage(ApplicationDesc::ENGINE_BANNER, getUsageText());
        return 0;
    }

    // The texts live here until the application is deleted.
    ApplicationDesc desc;
    if (const char* name = commandLine.getValue("-name"))
        desc.applicationName = name;

    if (!FileUtil::getProfilePath(desc.applicationName, desc.userProfileAppPath)) {
        MessageUtil::showErrorMessage(desc.applicationName, "Can't read profile");
        std::exit(1);
    }
    desc.commandLine = commandLine.join();
    desc.arguments = commandLine.getArguments();
    desc.appBasePath = FileUtil::getExecutableDirectory();
    desc.expectedArchiveChecksum = expectedArchiveChecksum;

    // The smallest priority number is asked first: the executable's folder,
    // then the base folder, then the data archives (25, added at start-up).
    FileSystem& fileSystem = FileSystem::getInstance();
    if (const char* base = commandLine.getValue("-base"))
        fileSystem.addLoader(new NativeFileLoader(PathUtil::normalizePath(base) + "/", 20));
    fileSystem.addLoader(new NativeFileLoader(desc.appBasePath, 10));

    prepareProfileConfig(desc.appBasePath + "game.xml", desc.userProfileAppPath, desc.applicationName);

    // The profile copy is an absolute path, which the folder loaders open as given.
    const std::string profilePath = desc.userProfileAppPath + "game.xml";
    std::unique_ptr<XMLConfigFile> config(new XMLConfigFile(profilePath, "ConfigFile", false));
    if (!config->isLoaded()) {
        // The player sees why, not only that: the parse error with its
        // line, or why the file was refused.
        MessageUtil::showErrorMessage(desc.applicationName, "Can't load xml config file: " + profilePath + "\nError: " +
                                                                config->getLoadError() + "\n");
        config.reset();
        std::exit(1);
    }
    desc.configFile = config.get();

    const char* script = commandLine.getValue("-script");
    if (!script) {
        MessageUtil::showErrorMessage(desc.applicationName,
                                      "Missing mandatory command line option:\n-script startup script\n");
        config.reset();
        std::exit(1);
    }
    desc.startupScript = script;
    desc.saveCompiledScripts = commandLine.hasFlag();

    std::unique_ptr<EngineApplication> application(new EngineApplication(desc));
    application->run();
    application.reset();
    config.reset();
    // Ended by SIGINT or SIGTERM after a clean shut-down: the shell's code
    // for a process the signal ended.
    if (const int signal = OsSignals::getQuitSignal())
        return 128 + signal;
    return 0;
}

namespace {

// An exception that reaches the entry has unwound the application, and its
// log file sink with it: the reason is added to the file the run wrote, so
// that a player's log says why the game ended, not only the terminal.
void showFatalMessage(const std::string& caption, const std::string& text)
{
    std::unique_ptr<FileLogSink> sink;
    const std::string& path = EngineManager::getInstance().getLogFilePath();
    if (!path.empty() && EngineManager::getInstance().getLogFileSink() == nullptr) {
        sink = std::make_unique<FileLogSink>(path, true);
        Log::getInstance().addSink(sink.get());
    }
    MessageUtil::showErrorMessage(caption, text);
    if (sink)
        Log::getInstance().removeSink(sink.get());
}

// An exception that cannot unwind (thrown through the script library's C
// frames, or from a destructor) ends the process here; the log file is
// still open then, so the reason goes there too before the abort.
[[noreturn]] void onTerminate()
{
    std::string reason = "unexpected end";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = std::string("uncaught exception: ") + e.what();
        } catch (...) {
            reason = "uncaught exception of an unknown type";
        }
    }
    MessageUtil::showErrorMessage("Fatal error", reason);
    std::abort();
}

} // namespace

int ProgramEntry::run(int argc, char** argv, uint64_t expectedArchiveChecksum)
{
    // The platform layer's messages reach the log from the first line on,
    // and what is said before the log file opens (the profile question, an
    // early error) is kept until it does.
    Log::getInstance().holdStartupText();
    LogOsMessageSink::install();
    std::set_terminate(&onTerminate);
    // Access violations and the like are signals here, not exceptions: they
    // end the process as the system decides, and only C++ exceptions reach
    // these clauses.
    try {
        return runGuarded(argc, argv, expectedArchiveChecksum);
    } catch (const std::bad_alloc& e) {
        showFatalMessage("std bad alloc exception", e.what());
    } catch (const std::bad_cast& e) {
        showFatalMessage("std bad cast exception", e.what());
    } catch (const std::bad_exception& e) {
        showFatalMessage("std bad exception", e.what());
    } catch (const std::bad_typeid& e) {
        showFatalMessage("std bad typeid exception", e.what());
    } catch (const std::exception& e) {
        showFatalMessage("std exception", e.what());
    } catch (...) {
        showFatalMessage("platform exception", "unexpected system exception occured");
    }
    return -1;
}
