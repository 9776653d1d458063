// Routes what the sound libraries print on their own into the engine's log:
// ALSA's error handler and OpenAL Soft's log both write to standard error,
// so a player without a sound card saw nine lines on the terminal and
// log.txt, the one record a headless run keeps, had none of them.
#pragma once

class OpenALLibraryMessages {
public:
    // Call on the main thread before the device is opened: OpenAL Soft
    // reads where to log on its first call. Later calls do nothing. A log
    // file the user names in ALSOFT_LOGFILE is left alone.
    static void install();

    // Writes what the libraries said since the last flush, one line per
    // distinct message with its count. Main thread only: the log is not
    // thread-safe, and the libraries may speak from their mixer thread.
    static void flush();
};
