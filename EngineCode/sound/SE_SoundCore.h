// The sound core: the output device, the primary buffer and the 3-D
// listener; the sound group table that names the engine's channels; and the
// sound thread that refills the streamed channels.
//
// Before Init, and after a failed one, there is no listener: the listener
// setters only store their values and the master volume reads 0.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/d3dx9/D3DXMath.h"
#include "platform/dsound8/DSound.h"

class TSoundCore {
public:
    TSoundCore();
    ~TSoundCore();
    // 0 on success, -1 when no device can be opened, else the failing layer result.
    int32_t Init(HWND window);

    void SetListenerPosition(const D3DXVECTOR3& v);
    void SetListenerVelocity(const D3DXVECTOR3& v);
    void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top);
    D3DXVECTOR3 GetListenerPosition() const { return position_; }
    D3DXVECTOR3 GetListenerVelocity() const { return velocity_; }
    D3DXVECTOR3 GetListenerFront() const { return front_; }
    D3DXVECTOR3 GetListenerTop() const { return top_; }
    void SetDistanceFactor(float f);
    float GetDistanceFactor() const { return distanceFactor_; }
    void SetDopplerFactor(float f);
    void SetRolloffFactor(float f);
    // Applies every deferred 3-D setting of the device (listener and buffers).
    void CommitListener();

    // Percent 0..100 from the primary buffer's volume; 0 without a listener.
    int GetMasterVolume();
    // Percent, clamped to 0..100; nothing without a listener.
    void SetMasterVolume(int percent);

    // Closes the output at shutdown (a file output is finished); the listener
    // calls only store from then on.
    void Close();

    IDirectSound8* Device() const { return device_.get(); }
    IDirectSoundBuffer* Primary() const { return primary_.get(); }
    IDirectSound3DListener* Listener() const { return listener_; }

private:
    D3DXVECTOR3 position_{0, 0, 0}, velocity_{0, 0, 0}, front_{0, 0, 0}, top_{0, 0, 0};
    float distanceFactor_ = 1.0f;
    std::unique_ptr<IDirectSound8> device_;
    std::unique_ptr<IDirectSoundBuffer> primary_;
    IDirectSound3DListener* listener_ = nullptr;
};

TSoundCore* SoundCore();
void CreateSoundCore();
// Drops the global core (tests and shutdown).
void FreeSoundCore();

// The sound group (channel) number of a name, upper-cased first: 0 "ALL",
// 1 "MUSIC", 2 "AMBIENCE", 3 "RADIO", 4 "BATTLE", 5 "DIALOG", 6 "INTERFACE",
// 7 "SPACE", 8 any other name.
int SoundGroupIndex(const std::string& name);
// The name written in messages, by the number's low seven bits; "" above 8.
std::string SoundGroupName(int number);

// The sound thread: created suspended; once started it calls the routine with
// its data, then waits for the period, until it is told to end (checked
// before each call). The wait is a real timed wait that Terminate cuts short;
// it never sleeps on the engine clock, which tests drive from their own thread.
class TSoundThread {
public:
    using Routine = void (*)(void* data);
    TSoundThread(Routine routine, void* data, uint32_t periodMs);
    ~TSoundThread();
    void Start();
    void Terminate();
    // Terminates and waits until the thread has ended.
    void WaitFor();
    bool Running() const { return thread_.joinable(); }

private:
    void Run();
    Routine routine_;
    void* data_;
    uint32_t period_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool ending_ = false;
};
