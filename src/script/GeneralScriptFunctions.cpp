// The general global script functions.
#include "script/GeneralScriptFunctions.h"

#include "base/io/FileUtil.h"
#include "base/io/Resource.h"
#include "base/io/ResourceManager.h"
#include "base/log/Log.h"
#include "base/net/HttpClient.h"
#include "base/util/MD5.h"
#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptDesc.h"
#include "script/ScriptingTimerActionListener.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int PRINTED_ARGUMENTS = 6;

bool isString(const ScriptValue& value)
{
    return value.getString() != nullptr;
}

ScriptingTimerActionListener* findTimer(const ScriptValue& id, const char* caller)
{
    if (id.type_ != SV_INT) {
        return nullptr;
    }
    return static_cast<ScriptingTimerActionListener*>(
        ScriptingActionListener::findListener(id.value_.int_, ScriptingActionListener::KIND_TIMER, caller));
}

}  // namespace

void GeneralScriptFunctions::bitAnd(void*, ScriptCallFrame& frame)
{
    if (frame.arg(0).type_ != SV_INT || frame.arg(1).type_ != SV_INT) {
        return;
    }
    frame.result(0).setInt(frame.arg(0).value_.int_ & frame.arg(1).value_.int_);
}

void GeneralScriptFunctions::print(void*, ScriptCallFrame& frame)
{
    Log& log = Log::getInstance();
    for (int i = 0; i < PRINTED_ARGUMENTS; ++i) {
        const ScriptValue& value = frame.arg(i);
        switch (value.type_) {
        case SV_BOOL:
            log << (value.value_.bool_ ? "true" : "false");
            break;
        case SV_INT:
        case SV_FLOAT:
            log << value.getFloat();
            break;
        case SV_STRING:
            if (value.value_.text_ != nullptr) {
                log << value.value_.text_;
            }
            break;
        default:
            break;  // nil, tables and other values write nothing
        }
    }
    log << "\n";
}

void GeneralScriptFunctions::source(void*, ScriptCallFrame& frame)
{
    const char* fileName = frame.arg(0).getString();
    if (fileName == nullptr) {
        return;
    }
    ScriptDesc description;
    if (frame.arg(1).type_ == SV_STRING) {
        description.environmentName_ = frame.arg(1).getString("");
    }
    ResourceManager& resources = ResourceManager::getInstance();
    Resource* script = resources.load(fileName, Resource::TYPE_SCRIPT, &description, true);
    if (script != nullptr) {
        // The first load keeps the script for the whole run; a later one
        // only counts one more holder.
        resources.keep(script);
    }
}

void GeneralScriptFunctions::printCallstack(void*, ScriptCallFrame&)
{
    IScriptSystem* system = IScriptSystem::getInstance();
    if (system != nullptr) {
        system->printCallstack();
    }
}

void GeneralScriptFunctions::httpGet(void*, ScriptCallFrame& frame)
{
    // The script reads the text while the result is pushed; it stays until
    // the next request.
    static std::string body;
    body.clear();
    body.shrink_to_fit();
    const char* url = frame.arg(0).getString();
    if (url == nullptr) {
        return;
    }
    HttpClient client;
    // A body whose text is empty (it starts with a zero byte) is no body,
    // the same as a failed request.
    if (client.get(url, body) && body[0] != '\0') {
        frame.result(0).setString(body.c_str());
    }
}

void GeneralScriptFunctions::getMD5(void*, ScriptCallFrame& frame)
{
    const char* text = frame.arg(0).getString();
    if (text == nullptr) {
        return;
    }
    // The raw digest as a zero-terminated text: the script sees its bytes up
    // to the first zero byte of the digest.
    char* digest = new char[17];
    MD5::digest(text, static_cast<uint32_t>(std::strlen(text)), reinterpret_cast<uint8_t*>(digest));
    digest[16] = '\0';
    frame.result(0).setOwnedString(digest);
}

void GeneralScriptFunctions::getFiles(void*, ScriptCallFrame& frame)
{
    // A target table passed in slot 2 is given back by the dispatcher after
    // the call, whatever path this takes.
    if (!isString(frame.arg(0)) || !isString(frame.arg(1))) {
        frame.result(0).setInt(0);
        return;
    }
    std::string functionName = frame.arg(1).getString();
    const int* target = frame.arg(2).peekTableRef();
    std::vector<FileUtil::DirectoryEntry> entries;
    FileUtil::listDirectory(frame.arg(0).getString(), entries);

    IScriptSystem* system = IScriptSystem::getInstance();
    int calls = 0;
    for (const FileUtil::DirectoryEntry& entry : entries) {
        if (system == nullptr) {
            break;
        }
        ScriptCallFrame call;
        call.clear();
        call.arg(0).setString(entry.name.c_str());
        call.arg(1).setBool(entry.type == FileUtil::PATH_FOLDER);
        system->callFunction(functionName.c_str(), call, 2, 0, target);
        ++calls;
    }
    frame.result(0).setInt(calls);
}

namespace {

// A delay no timer can take, named as the script passed it (Lua's own
// "%.14g") and said what is wrong with it.
std::string describeNumber(double number)
{
    if (!std::isfinite(number)) {
        std::ostringstream text;
        text << static_cast<float>(number) << " is not a finite number";
        return text.str();
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.14g", number);
    return std::string(text) + " is beyond the largest a timer can take";
}

}  // namespace

void GeneralScriptFunctions::addTimer(void*, ScriptCallFrame& frame)
{
    const char* functionName = frame.arg(1).getString();
    if (!frame.arg(0).isNumber() || functionName == nullptr) {
        return;
    }
    // NaN has no place in the scheduler's order (it would hold back every
    // timer behind it), and an infinite delay never comes; nor does one
    // beyond the float range the scheduler keeps delays in.
    const float delay = frame.arg(0).getFloat();
    if (!std::isfinite(delay)) {
        Log::getInstance() << "Error: addTimer: delay " << describeNumber(frame.arg(0).getNumber())
                           << ", no timer added for " << functionName << "\n";
        return;
    }
    ScriptingTimerActionListener* timer =
        new ScriptingTimerActionListener(functionName, frame.arg(2).takeTableRef(), delay);
    frame.result(0).setInt(timer->getId());
}

void GeneralScriptFunctions::removeTimer(void*, ScriptCallFrame& frame)
{
    ScriptingTimerActionListener* timer = findTimer(frame.arg(0), "removeTimer");
    if (timer != nullptr) {
        timer->cancel();
    }
}

void GeneralScriptFunctions::setTimerTime(void*, ScriptCallFrame& frame)
{
    ScriptingTimerActionListener* timer = findTimer(frame.arg(0), "setTimerTime");
    if (timer != nullptr && frame.arg(1).isNumber()) {
        const float interval = frame.arg(1).getFloat();
        if (!std::isfinite(interval)) {
            Log::getInstance() << "Error: setTimerTime: interval " << describeNumber(frame.arg(1).getNumber())
                               << ", the timer keeps " << timer->getInterval() << "\n";
            return;
        }
        timer->setInterval(interval);
    }
}
