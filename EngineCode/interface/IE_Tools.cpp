#include "interface/IE_Tools.h"

#include <cstdlib>

#include "core/Errors.h"
#include "core/VarManager.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {
bool timeWarp = false;
std::string buildVersion = "Unknow";
int fps = 0, framesThisSecond = 0;
uint32_t secondStart = 0;
bool devicesOpen = false, mouseAcquired = false, keyboardAcquired = false;
} // namespace

void CreateInterfaceObjects() {}

void TiTools::FrameStep(float& ms) {
    ++framesThisSecond;
    const uint32_t now = platform::Clock().TickCount();
    if (now - secondStart >= 1000) {
        fps = framesThisSecond;
        framesThisSecond = 0;
        secondStart = now;
    }
    if (timeWarp) {
        const float maxlag = static_cast<float>(VarList("ie").Get("maxlag").AsInt());
        if (ms > maxlag) ms = maxlag;
    }
}

bool TiTools::TimeWarp() {
    return timeWarp;
}
void TiTools::SetTimeWarp(bool on) {
    timeWarp = on;
}
std::string TiTools::GetBuildVersion() {
    return buildVersion;
}
void TiTools::ReadBuildVersion() {
    buildVersion = ZORV_BUILD_VERSION;
}
int TiTools::FramesPerSecond() {
    return fps;
}

void TConsole::RunFile(const std::string& fileName) {
    const std::string path = platform::ProgramFolder() + fileName;
    std::string data;
    if (!platform::ReadWholeFile(path, data)) {
        AddLine("ERROR: Console file not exists: " + path);
        return;
    }
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        std::string line =
            data.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != ';') RunLine(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void TConsole::RunLine(const std::string& line) {
    // A variable line: name=value sets the engine variable of that name in
    // whichever list holds it, keeping the variable's type.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.pop_back();
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        return s.substr(i);
    };
    const std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    for (TVarList* list : AllVarLists()) {
        if (!list->Exists(name)) continue;
        switch (list->Get(name).Type()) {
        case TVarType::Int:
            list->Put(name, TVarValue::Int(std::atoi(value.c_str())));
            break;
        case TVarType::Single:
            list->Put(name, TVarValue::Single(std::strtof(value.c_str(), nullptr)));
            break;
        case TVarType::Text:
            list->Put(name, TVarValue::Text(value));
            break;
        case TVarType::Bool:
            list->Put(name, TVarValue::Bool(platform::LowerAscii(value) == "true" || value == "1"));
            break;
        }
        return;
    }
}

void TConsole::AddLine(const std::string&) {}

void TInputDeviceManager::Update(float) {}
void TInputDeviceManager::SetMouseAcquired(bool on) {
    if (devicesOpen) mouseAcquired = on;
}
void TInputDeviceManager::SetKeyboardAcquired(bool on) {
    if (devicesOpen) keyboardAcquired = on;
}
bool TInputDeviceManager::MouseAcquired() {
    return mouseAcquired;
}
bool TInputDeviceManager::KeyboardAcquired() {
    return keyboardAcquired;
}
bool TInputDeviceManager::DevicesOpen() {
    return devicesOpen;
}

void IE_InitDirectInputDevices(void*, void*) {
    devicesOpen = true;
}
