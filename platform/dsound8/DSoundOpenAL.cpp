/*
 * Plays buffers through OpenAL, one source for each secondary buffer, while the primary buffer
 * drives the OpenAL listener. Static and 3-D sounds sit whole in one OpenAL buffer that duplicates
 * share; the rest are streamed from their bytes in short queued chunks. A pump refills those
 * queues, run by a thread on a real output and by Render between slices on a loopback device.
 * Pump, buffer calls and closing share the layer's device lock. A context must be current before
 * sources or buffers are made, so Finish sets it before it builds the device.
 */
#include "platform/dsound8/DSoundOpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

#include "platform/dsound8/DSoundBase.h"

namespace platform::dsound8 {

namespace {

// The device and its context; freed when the device object and every buffer
// made on it are gone.
class OpenALBuffer;

struct ALDevice {
    // The buffers the pump feeds, whole objects only (guarded by the layer's device lock).
    std::vector<OpenALBuffer*> pumped;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    // These entry points stay null unless they were looked up and found, so callers test them
    // before use.
    LPALCRENDERSAMPLESSOFT render = nullptr;
    LPALDEFERUPDATESSOFT defer = nullptr;
    LPALPROCESSUPDATESSOFT process = nullptr;
    bool directChannels = false;
    // Closing the output (a file output writes its end here); buffers still
    // alive then reach no context, where OpenAL does nothing.
    void Close() {
        // The order matters: a context must not be current when it is destroyed, and a device can
        // only be closed once its contexts are gone. Clearing both pointers lets the destructor
        // call this a second time with no effect.
        if (context && alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
    }
    ~ALDevice() { Close(); }
};

// One OpenAL buffer holding a sound, shared by a buffer and its duplicates.
struct ALSoundBuffer {
    ALuint id = 0;
    ALSoundBuffer() { alGenBuffers(1, &id); }
    ~ALSoundBuffer() {
        if (id) alDeleteBuffers(1, &id);
    }
};

// PlayablePcm has already limited sounds to one or two channels of 8 or 16 bits, so four cases are
// enough.
ALenum ALFormat(const WAVEFORMATEX& f) {
    if (f.nChannels == 1) return f.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return f.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Volume is in hundredths of a decibel: 0 gives gain 1, -2000 gives 0.1 and -10000 gives 0.00001.
float Gain(int32_t volume) {
    return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

// The OpenAL error since the last check, as a layer result.
HRESULT ALResult() {
    // Reading the error also clears it, so callers empty it before the work they want to judge.
    return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
}

// Four chunks of 10 ms keep up to about 40 ms queued, against a pump that wakes about every 5 ms.
constexpr int kChunks = 4; // queued chunks of a streamed source
constexpr uint32_t kChunkMs = 10;

class OpenALBuffer final : public SoundBufferBase {
public:
    OpenALBuffer(std::shared_ptr<DeviceShared> device, const DSBUFFERDESC& desc,
                 std::shared_ptr<SoundData> data, bool duplicate, std::shared_ptr<ALDevice> al,
                 std::shared_ptr<ALSoundBuffer> sound)
        : SoundBufferBase(std::move(device), desc, std::move(data), duplicate), al_(std::move(al)),
          sound_(std::move(sound)) {
        // The primary buffer gets no source; source_ stays 0, which ApplyGain and the destructor
        // test for.
        if (IsPrimary()) return;
        alGenSources(1, &source_);
        // A looping buffer that is not static is played from its ring in chunks.
        queued_ = !(desc.dwFlags & DSBCAPS_STATIC) && !Is3D();
        // A sound without 3-D control is pinned to the listener with no rolloff, so moving the
        // listener does not change it. Direct channels send stereo straight to the left and right
        // outputs where the extension exists.
        if (!Is3D()) {
            alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(source_, AL_POSITION, 0, 0, 0);
            alSourcef(source_, AL_ROLLOFF_FACTOR, 0);
            if (format_.nChannels == 2 && al_->directChannels)
                alSourcei(source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        }
        // A duplicate attaches the shared sound at once, while an original attaches it in
        // BackendWritten, at its first Unlock.
        if (!queued_ && duplicate_) alSourcei(source_, AL_BUFFER, static_cast<ALint>(sound_->id));
        ApplyGain();
        alGetError();
        // Listed last, because the pump thread may call Pump on this object as soon as the lock is
        // free.
        std::lock_guard<std::recursive_mutex> g(device_->lock);
        al_->pumped.push_back(this);
    }
    ~OpenALBuffer() override {
        std::lock_guard<std::recursive_mutex> g(device_->lock);
        std::erase(al_->pumped, this); // the pump no longer sees it
        if (!source_) return;
        alSourceStop(source_);
        // The source lets go of its buffers first, since OpenAL refuses to delete a buffer that is
        // still attached. sound_ is released after this body, when the source is already gone.
        alSourcei(source_, AL_BUFFER, 0);
        FreeChunks();
        alDeleteSources(1, &source_);
        if (!owned_.empty()) alDeleteBuffers(static_cast<ALsizei>(owned_.size()), owned_.data());
    }

    // Layer calls that reach OpenAL fail when OpenAL reports an error.
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override {
        // Held across the whole call, so that the pump's OpenAL errors cannot mix with this one's;
        // the base method takes the recursive lock again.
        std::lock_guard<std::recursive_mutex> g(device_->lock);
        alGetError();
        const HRESULT r = SoundBufferBase::Play(reserved, priority, flags);
        return r != DS_OK ? r : ALResult();
    }
    HRESULT Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
        std::lock_guard<std::recursive_mutex> g(device_->lock);
        alGetError();
        const HRESULT r = SoundBufferBase::Unlock(p1, n1, p2, n2);
        return r != DS_OK ? r : ALResult();
    }
    HRESULT SetVolume(int32_t volume) override {
        std::lock_guard<std::recursive_mutex> g(device_->lock);
        alGetError();
        const HRESULT r = SoundBufferBase::SetVolume(volume);
        return r != DS_OK ? r : ALResult();
    }
    HRESULT CommitDeferredSettings() override {
        std::lock_guard<std::recursive_mutex> g(device_->lock);
        // Between these two calls OpenAL holds the changes back, so listener and sources move in
        // the same mixing step. The result is kept aside so that process also runs after a
        // refusal.
        if (al_->defer) al_->defer();
        const HRESULT r = SoundBufferBase::CommitDeferredSettings();
        if (al_->process) al_->process();
        return r;
    }

    // Streamed sources: takes back the chunks played and queues the next ones.
    void Pump() {
        // Once a one-shot's last chunk is queued, a stopped source means the end and not a
        // shortage, so it must not be started again here.
        if (!queued_ || !playing_ || fedAll_) return;
        Unqueue();
        Fill();
        ALint state = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) alSourcePlay(source_); // ran dry: go on
    }
    void UpdateGain() { ApplyGain(); }

protected:
    void BackendPlay() override {
        if (queued_) {
            // Stopping marks the queued chunks as processed, so they can be taken back. Unqueue
            // adds to played_, which is why the counters are reset only after it.
            alSourceStop(source_);
            Unqueue();
            FreeChunks();
            startPos_ = position_;
            readPos_ = position_;
            played_ = 0;
            fedAll_ = false;
            Fill();
        } else {
            alSourcei(source_, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
            alSourcei(source_, AL_BYTE_OFFSET, static_cast<ALint>(position_));
        }
        alSourcePlay(source_);
    }
    void BackendStop() override {
        if (queued_) {
            alSourceStop(source_);
            Unqueue();
            FreeChunks();
        } else {
            alSourcePause(source_);
        }
    }
    void BackendSetCursor(uint32_t pos) override {
        position_ = pos;
        BackendPlay();
    }
    uint32_t BackendCursor() override {
        const uint32_t size = Size();
        if (!size) return 0;
        if (queued_) {
            // Chunks taken back are counted in played_, and OpenAL measures the byte offset from
            // the head of what is still queued, so this has to come before the offset is read.
            Unqueue();
            if (fedAll_ && inQueue_.empty()) { // a one-shot played all its data
                Ended();
                return 0;
            }
            ALint off = 0;
            alGetSourcei(source_, AL_BYTE_OFFSET, &off);
            // Started at 1000, with two chunks of 880 bytes done and 120 bytes into the third, the
            // sum is 2880; in a buffer of 2000 bytes the cursor is 880.
            uint64_t at = startPos_ + played_ + static_cast<uint64_t>(std::max(off, 0));
            at -= at % BlockAlign();
            return static_cast<uint32_t>(at % size);
        }
        ALint state = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        // A source holding one buffer gets here by itself when a one-shot runs out; BackendStop
        // pauses such a source instead of stopping it.
        if (state == AL_STOPPED) {
            Ended();
            return 0;
        }
        ALint off = 0;
        alGetSourcei(source_, AL_BYTE_OFFSET, &off);
        uint32_t at = static_cast<uint32_t>(std::max(off, 0));
        return at - at % BlockAlign();
    }
    void BackendWritten() override {
        // A streamed buffer needs no upload here, because Fill copies from the sound data as it
        // goes.
        if (queued_ || !sound_) return;
        // The static sound goes to OpenAL again (detached while it is replaced).
        alSourcei(source_, AL_BUFFER, 0);
        alBufferData(sound_->id, ALFormat(format_), data_->bytes.data(),
                     static_cast<ALsizei>(Size()), static_cast<ALsizei>(format_.nSamplesPerSec));
        alSourcei(source_, AL_BUFFER, static_cast<ALint>(sound_->id));
    }
    void BackendVolume() override {
        // The listener's gain scales all sources, which gives the primary buffer's volume its
        // effect on the whole mix.
        if (IsPrimary())
            alListenerf(AL_GAIN, Gain(volume_));
        else
            ApplyGain();
    }
    void BackendApply3D() override {
        const Sound3DValues& v = applied_;
        // Head-relative and disabled modes both use listener coordinates; disabled also sits at
        // the origin, so distance and direction drop out. In the other modes z changes sign, as
        // DirectSound is left-handed and OpenAL right-handed: (1, 2, 3) becomes (1, 2, -3).
        const bool relative = v.mode != DS3DMODE_NORMAL;
        alSourcei(source_, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
        if (v.mode == DS3DMODE_DISABLE)
            alSource3f(source_, AL_POSITION, 0, 0, 0);
        else
            alSource3f(source_, AL_POSITION, v.position.x, v.position.y, -v.position.z);
        alSource3f(source_, AL_VELOCITY, v.velocity.x, v.velocity.y, -v.velocity.z);
        alSourcef(source_, AL_REFERENCE_DISTANCE, v.minDistance);
        alSourcef(source_, AL_MAX_DISTANCE, v.maxDistance);
        // Rolloff is one listener value in DirectSound but a source property in OpenAL, so it is
        // taken from the listener here and sent to the 3-D sources again when the listener
        // changes.
        alSourcef(source_, AL_ROLLOFF_FACTOR, device_->listenerApplied.rolloffFactor);
        ApplyGain();
    }
    void BackendApplyListener() override {
        const ListenerValues& l = device_->listenerApplied;
        alListener3f(AL_POSITION, l.position.x, l.position.y, -l.position.z);
        alListener3f(AL_VELOCITY, l.velocity.x, l.velocity.y, -l.velocity.z);
        const ALfloat ori[6] = {l.front.x, l.front.y, -l.front.z, l.top.x, l.top.y, -l.top.z};
        alListenerfv(AL_ORIENTATION, ori);
        alDopplerFactor(l.dopplerFactor);
        // The distance factor is metres per unit, so a factor of 0.5 gives 686.6 units a second.
        // SetDistanceFactor accepts only values above 0, which keeps the division valid.
        alSpeedOfSound(343.3f / l.distanceFactor);
        for (OpenALBuffer* o : al_->pumped)
            if (o->Is3D()) {
                alSourcef(o->source_, AL_ROLLOFF_FACTOR, l.rolloffFactor);
                // Moving the listener changes distances, so muting beyond the maximum distance has
                // to be worked out again.
                o->ApplyGain();
            }
    }

private:
    // The gain of the volume; 0 beyond the maximum distance for a 3-D buffer
    // muted there.
    void ApplyGain() {
        if (!source_) return;
        float gain = Gain(volume_);
        if (Is3D() && (desc_.dwFlags & DSBCAPS_MUTE3DATMAXDISTANCE) &&
            applied_.mode != DS3DMODE_DISABLE) {
            DSVECTOR d = applied_.position;
            // A normal position is in world space and needs the listener's subtracted, while a
            // head-relative one is already an offset. With the listener at (10, 0, 0) and the
            // sound at (13, 4, 0) the distance is 5, so a maximum of 4 mutes it.
            if (applied_.mode == DS3DMODE_NORMAL) {
                const DSVECTOR& l = device_->listenerApplied.position;
                d = {d.x - l.x, d.y - l.y, d.z - l.z};
            }
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > applied_.maxDistance) gain = 0;
        }
        alSourcef(source_, AL_GAIN, gain);
    }
    // At 88200 bytes a second 10 ms is 882 bytes, cut to 880 for 4-byte blocks. The result is at
    // least one block, so Fill can move forward.
    uint32_t ChunkBytes() const {
        uint32_t n = format_.nAvgBytesPerSec * kChunkMs / 1000;
        n -= n % BlockAlign();
        return std::max(n, BlockAlign());
    }
    void Unqueue() {
        ALint done = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &done);
        // OpenAL returns chunks in the order they were queued, so the front of inQueue_ is the one
        // just unqueued and supplies its length.
        while (done-- > 0 && !inQueue_.empty()) {
            ALuint id = 0;
            alSourceUnqueueBuffers(source_, 1, &id);
            played_ += inQueue_.front().second;
            inQueue_.pop_front();
            free_.push_back(id);
        }
    }
    void FreeChunks() {
        // Setting buffer 0 empties the whole queue, which OpenAL allows only on a source that is
        // not playing; callers stop it first. These chunks are not added to played_.
        alSourcei(source_, AL_BUFFER, 0);
        for (auto& q : inQueue_)
            free_.push_back(q.first);
        inQueue_.clear();
    }
    void Fill() {
        const uint32_t size = Size();
        while (static_cast<int>(inQueue_.size()) < kChunks) {
            // A chunk never crosses the end of the data: with 2000 bytes and readPos_ at 1760, a
            // chunk of 880 is cut to 240 and readPos_ returns to 0. That return also marks the end
            // of a one-shot, wherever it started.
            const uint32_t n = std::min(ChunkBytes(), size - readPos_);
            ALuint id = 0;
            if (free_.empty()) {
                alGenBuffers(1, &id);
                owned_.push_back(id);
            } else {
                id = free_.back();
                free_.pop_back();
            }
            // OpenAL copies the bytes now, so a later write to the sound data reaches only chunks
            // that are not yet queued.
            alBufferData(id, ALFormat(format_), data_->bytes.data() + readPos_,
                         static_cast<ALsizei>(n), static_cast<ALsizei>(format_.nSamplesPerSec));
            alSourceQueueBuffers(source_, 1, &id);
            inQueue_.emplace_back(id, n);
            readPos_ = (readPos_ + n) % size;
            if (!looping_ && readPos_ == 0) { // a one-shot ends with its data
                fedAll_ = true;
                break;
            }
        }
    }

    std::shared_ptr<ALDevice> al_;
    std::shared_ptr<ALSoundBuffer> sound_;
    ALuint source_ = 0;
    bool queued_ = false;
    bool fedAll_ = false;
    uint32_t startPos_ = 0, readPos_ = 0;
    // Bytes of finished chunks since the last start. 64 bits are needed for long loops: at 176400
    // bytes a second 32 bits would overflow in under seven hours.
    uint64_t played_ = 0;
    // Queued chunks with their byte lengths, oldest first. An id is either in here or in free_,
    // while owned_ lists every id generated so that the destructor can delete them.
    std::deque<std::pair<ALuint, uint32_t>> inQueue_;
    std::vector<ALuint> free_;
    std::vector<ALuint> owned_;
};

class OpenALDevice;
// Guards the pointer below, which owns nothing and is cleared by the destructor of the device it
// names.
std::mutex loopbackLock;
OpenALDevice* lastLoopbackDevice = nullptr;

class OpenALDevice final : public SoundDeviceBase {
public:
    explicit OpenALDevice(std::shared_ptr<ALDevice> al) : al_(std::move(al)) {
        alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
        // Started in the body, when the mutex, condition and flag declared after pump_ already
        // exist.
        if (!al_->loopback) pump_ = std::thread([this] { PumpLoop(); });
    }
    ~OpenALDevice() override;
    void Stop() {
        {
            // Set under the lock so that the loop cannot miss it between testing the flag and
            // starting to wait.
            std::lock_guard<std::mutex> g(wakeLock_);
            ending_ = true;
        }
        wake_.notify_all();
        if (pump_.joinable()) pump_.join();
    }
    void PumpAll() {
        std::lock_guard<std::recursive_mutex> g(shared_->lock);
        for (OpenALBuffer* b : al_->pumped)
            b->Pump();
    }
    bool Render(uint32_t frames, std::vector<float>& out) {
        if (!al_->loopback || !al_->render) return false;
        out.assign(static_cast<size_t>(frames) * 2, 0.0f);
        // Queues are refilled between slices, since a long request would otherwise outrun the
        // chunks queued: 600 frames are rendered as 256, 256 and 88.
        constexpr uint32_t kSlice = 256;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(kSlice, frames - done);
            PumpAll();
            al_->render(al_->device, out.data() + static_cast<size_t>(done) * 2,
                        static_cast<ALCsizei>(n));
            done += n;
        }
        return true;
    }

protected:
    std::unique_ptr<SoundBufferBase>
    NewBuffer(const DSBUFFERDESC& desc, std::shared_ptr<SoundData> data, bool duplicate) override {
        std::shared_ptr<ALSoundBuffer> sound;
        if (!(desc.dwFlags & DSBCAPS_PRIMARYBUFFER)) {
            std::lock_guard<std::recursive_mutex> g(shared_->lock);
            // Keyed by the sound data, which a duplicate shares with its original, so both find
            // the same OpenAL buffer. The entry is weak and does not keep that buffer alive; an
            // expired one is replaced.
            auto& weak = sounds_[data.get()];
            sound = weak.lock();
            if (!sound) {
                sound = std::make_shared<ALSoundBuffer>();
                weak = sound;
            }
        }
        return std::make_unique<OpenALBuffer>(shared_, desc, std::move(data), duplicate, al_,
                                              std::move(sound));
    }

private:
    void PumpLoop() {
        std::unique_lock<std::mutex> g(wakeLock_);
        while (!ending_) {
            // Released while pumping, so the wake lock and the device lock are not held together
            // and Stop can set its flag meanwhile.
            g.unlock();
            PumpAll();
            g.lock();
            wake_.wait_for(g, std::chrono::milliseconds(5), [this] { return ending_; });
        }
    }
    std::shared_ptr<ALDevice> al_;
    std::map<const SoundData*, std::weak_ptr<ALSoundBuffer>> sounds_;
    std::thread pump_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool ending_ = false;
};

HRESULT Finish(std::shared_ptr<ALDevice> al, std::unique_ptr<IDirectSound8>* out) {
    // The extension queries and the device constructor below need a current context. On failure
    // the last reference to al goes away and its destructor closes what was opened.
    if (!al->context || !alcMakeContextCurrent(al->context)) return DSERR_NODRIVER;
    al->directChannels = alIsExtensionPresent("AL_SOFT_direct_channels");
    if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        al->defer = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
        al->process =
            reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    }
    auto device = std::make_unique<OpenALDevice>(al);
    if (al->loopback) {
        std::lock_guard<std::mutex> g(loopbackLock);
        lastLoopbackDevice = device.get();
    }
    *out = std::move(device);
    return DS_OK;
}

OpenALDevice::~OpenALDevice() {
    // The pump thread has to be finished before the context it uses is closed.
    Stop();
    {
        // The buffers left go silent with the output.
        std::lock_guard<std::recursive_mutex> g(shared_->lock);
        al_->Close();
    }
    std::lock_guard<std::mutex> g(loopbackLock);
    if (lastLoopbackDevice == this) lastLoopbackDevice = nullptr;
}

} // namespace

HRESULT CreateOpenALDevice(const std::string& name, std::unique_ptr<IDirectSound8>* out,
                           std::string* why) {
    auto al = std::make_shared<ALDevice>();
    al->device = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!al->device) {
        if (why) {
            // There is no device to ask after a failed open, so the error is read with null.
            const ALCenum e = alcGetError(nullptr);
            const ALCchar* text = e != ALC_NO_ERROR ? alcGetString(nullptr, e) : nullptr;
            *why = std::string("OpenAL-soft cannot open it") +
                   (text && *text ? std::string(" (") + text + ")" : std::string());
        }
        return DSERR_NODRIVER;
    }
    al->context = alcCreateContext(al->device, nullptr);
    return Finish(std::move(al), out);
}

HRESULT CreateOpenALLoopbackDevice(std::unique_ptr<IDirectSound8>* out) {
    // Asked with a null device, because the extension is what supplies the function that opens
    // one.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return DSERR_NODRIVER;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto al = std::make_shared<ALDevice>();
    al->loopback = true;
    al->render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    al->device = open ? open(nullptr) : nullptr;
    if (!al->device || !al->render) return DSERR_NODRIVER;
    // Pairs of attribute and value, ended by 0. Stereo floats match the two values per frame that
    // Render reserves; HRTF is off, so no head filtering alters the rendered samples.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            static_cast<ALCint>(kLoopbackRate),
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            0};
    al->context = alcCreateContext(al->device, attrs);
    return Finish(std::move(al), out);
}

bool RenderLoopback(uint32_t frames, std::vector<float>& out, IDirectSound8* device) {
    OpenALDevice* d = nullptr;
    if (device) {
        // A device of another backend, such as the headless one, gives null here and the call
        // returns false.
        d = dynamic_cast<OpenALDevice*>(device);
    } else {
        std::lock_guard<std::mutex> g(loopbackLock);
        d = lastLoopbackDevice;
    }
    return d && d->Render(frames, out);
}

} // namespace platform::dsound8
