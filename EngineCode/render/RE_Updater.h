// The fixed-step updater: advances a list of clients in time.
//
// Update cuts the elapsed time (rounded to whole milliseconds, halves to even)
// plus the remainder kept from earlier calls into steps of 20 ms; UpdateOnce
// runs one step of a given length. Every step is two passes over the clients:
// all Ticks first, then all second passes, so clients can read each other's
// state after all have moved. A client that goes away (freed or removed)
// during a step leaves an empty place that later walks skip; the places are
// closed up before Update returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/KeptBlocks.h"
#include "core/eClasses.h"

// {58CF3803-3A37-443F-8EF2-A365DC27F9E1}
constexpr TGUID IID_IUpdatableInterface = {
    0x58CF3803, 0x3A37, 0x443F, {0x8E, 0xF2, 0xA3, 0x65, 0xDC, 0x27, 0xF9, 0xE1}};

// What a client implements (handed out from its QueryInterface).
class IUpdatableInterface {
public:
    virtual void Tick(float stepMs) = 0;
    // The second pass of a step.
    virtual void PostTick() = 0;
    // Asks for the memory the client's next Tick reads, a hint without any
    // other effect: stage 0 for the client's own lines, stage 1, asked a few
    // clients later once those are in, for the lines they point to.
    virtual void Prefetch(int /*stage*/) {}
    // Whether PostTick does anything: asked once, when the client is added;
    // the second pass passes by a client that answers no.
    virtual bool PostTicks() const { return true; }

protected:
    ~IUpdatableInterface() = default;
};

class IUpdater {
public:
    // Appends the client (no duplicate check); the two hear of each other's end.
    virtual void AddClient(IEngineObject* client) = 0;
    // Takes out the client's first entry and undoes that subscription.
    virtual void RemoveClient(IEngineObject* client) = 0;
    virtual bool IsClient(IEngineObject* client) = 0;
    // Runs the whole 20 ms steps in the elapsed time; returns the number of
    // list entries before packing.
    virtual int Update(float elapsedMs, int& steps) = 0;

protected:
    ~IUpdater() = default;
};

class UpdaterClass : public TEngineObject, public IUpdater {
    ZORV_ENGINE_CLASS(UpdaterClass)
public:
    UpdaterClass() = default;

    void AddClient(IEngineObject* client) override;
    void RemoveClient(IEngineObject* client) override;
    bool IsClient(IEngineObject* client) override;
    int Update(float elapsedMs, int& steps) override;
    // One step of the given length; steps is 1.
    int UpdateOnce(float stepMs, int& steps);
    // Closes up the empty places, keeping the order.
    void Pack();

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // A client still in the list is a fault (it is told, as every subscriber is).
    void Free() override;

    int32_t StepLength() const { return step_; }
    int32_t Remainder() const { return remainder_; }
    bool NeedsPack() const { return needsPack_; }
    // The list as it stands, empty places included.
    const std::vector<IEngineObject*>& Clients() const { return clientList; }

private:
    template <class F> void EachClient(F&& f);
    void TickPass(float stepMs);
    void PostTickPass();
    int Finish(int steps, int& stepsOut);
    static constexpr size_t kNoEntry = SIZE_MAX;
    // How many places ahead of the Tick the pass asks for a client's object,
    // for its own lines and for the lines they point to.
    static constexpr size_t kFirstAhead = 8, kOwnAhead = 4, kPointedAhead = 2;
    // The place of the client's first entry, or kNoEntry; found through the
    // index instead of a search of a list as long as every bullet in flight.
    size_t FirstEntry(IEngineObject* client) const;
    // Takes the entry at i (the client's first) out of the index.
    void Unindex(size_t i);

    std::vector<IEngineObject*> clientList;
    // Beside each entry of clientList, the number it got when added; the
    // numbers rise along the list, and packing keeps both in step.
    std::vector<uint64_t> entryNumbers_;
    // Beside each entry of clientList, the client's updatable face, asked
    // once when it was added (nil when it has none): a client answers it by
    // its class, and the passes ask every client every step.
    std::vector<IUpdatableInterface*> faces_;
    // Beside each entry, whether its face's PostTick does anything
    // (PostTicks): the second pass reads no line of a client that answered
    // no (every bullet).
    std::vector<uint8_t> postTicks_;
    // For each client: the number of its first live entry and its live entries.
    struct Entries {
        uint64_t first;
        uint32_t count;
    };
    // A client's node is kept when it goes, for the next client (every
    // bullet is one).
    std::unordered_map<IEngineObject*, Entries, std::hash<IEngineObject*>,
                       std::equal_to<IEngineObject*>,
                       KeptRoomAllocator<std::pair<IEngineObject* const, Entries>, 1>>
        entries_;
    uint64_t nextNumber_ = 0;
    int32_t step_ = 20;
    int32_t remainder_ = 0;
    bool needsPack_ = false;
    int walking_ = 0;
};
