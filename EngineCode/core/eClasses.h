// Engine objects, subscriber notification and the deferred destroy queue.
//
// TEngineObject is the base of nearly every engine class. It is not reference
// counted: an owner calls Release, which queues the object, and the destroy
// queue frees it once per frame and at shutdown. Subscribers are told with
// message 1 (EM_SENDER_IS_NO_LONGER_EXISTS) when an object they watch is freed;
// the base Message forgets such a sender, so interface pointers held by
// subscribers never dangle.
//
// Every engine object also has a reference number from one registry of live
// objects: 1 to 2^31-1, never 0, never reused within the run. Scripts see an
// object as the decimal text of that number; every number that comes back is
// looked up before it is used.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/KeptBlocks.h"
#include "core/KeptCast.h"

struct TGUID {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
    bool operator==(const TGUID&) const = default;
};

// Result codes of QueryInterface.
constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The platform's base interface: lookup by GUID; the reference-count methods
// exist for the interface layout and do nothing.
class IInterface {
public:
    virtual int32_t QueryInterface(const TGUID& iid, void** out) = 0;
    virtual int32_t _AddRef() = 0;
    virtual int32_t _Release() = 0;

protected:
    ~IInterface() = default;
};

class TEngineObject;

constexpr int32_t EM_SENDER_IS_NO_LONGER_EXISTS = 1;
constexpr int32_t EM_SENDER_DELETED_OR_SHUTDOWN = 3;

// {7432A04A-E754-492D-B517-60D54DA101AC}
constexpr TGUID IID_IEngineObject = {
    0x7432A04A, 0xE754, 0x492D, {0xB5, 0x17, 0x60, 0xD5, 0x4D, 0xA1, 0x01, 0xAC}};

class IEngineObject : public IInterface {
public:
    virtual void Message(IEngineObject* sender, int32_t msg, int32_t param) = 0;
    virtual void AddSubscriber(IEngineObject* subscriber) = 0;
    virtual void RemoveSubscriber(IEngineObject* subscriber) = 0;
    virtual void NotifyAllSubscribers(int32_t msg, int32_t param) = 0;
    virtual TEngineObject* GetObject() = 0;
    virtual void Subscribe(IEngineObject* other) = 0;
    virtual void Unsubscribe(IEngineObject* other) = 0;
    virtual bool IsSubscriber(IEngineObject* other) = 0;
    virtual void Release() = 0;

protected:
    ~IEngineObject() = default;
};

// A class reference: its name, its parent and its virtual constructor (null for
// classes that must be built with an owner through their own Init).
struct TClassInfo {
    const char* name;
    const TClassInfo* parent;
    TEngineObject* (*create)();
    bool InheritsFrom(const TClassInfo* other) const;
};

// Declares the class reference of an engine class. Put it in the class body.
#define ZORV_ENGINE_CLASS(cls)                                                                     \
public:                                                                                            \
    static const TClassInfo& StaticClass();                                                        \
    const TClassInfo& ClassType() const override {                                                 \
        return StaticClass();                                                                      \
    }                                                                                              \
                                                                                                   \
private:

// Defines the class reference; `parent` is the base class, `creatable` tells
// whether the plain virtual constructor may build it.
#define ZORV_DEFINE_CLASS(cls, parent)                                                             \
    const TClassInfo& cls::StaticClass() {                                                         \
        static const TClassInfo info{#cls, &parent::StaticClass(),                                 \
                                     []() -> TEngineObject* { return new cls(); }};                \
        return info;                                                                               \
    }
#define ZORV_DEFINE_ABSTRACT_CLASS(cls, parent)                                                    \
    const TClassInfo& cls::StaticClass() {                                                         \
        static const TClassInfo info{#cls, &parent::StaticClass(), nullptr};                       \
        return info;                                                                               \
    }

class TEngineObject : public IEngineObject {
public:
    TEngineObject();
    TEngineObject(const TEngineObject&) = delete;
    TEngineObject& operator=(const TEngineObject&) = delete;

    static const TClassInfo& StaticClass();
    virtual const TClassInfo& ClassType() const { return StaticClass(); }
    const char* ClassName() const { return ClassType().name; }

    // IInterface
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    int32_t _AddRef() override { return 1; }
    int32_t _Release() override { return -1; }

    // IEngineObject
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void AddSubscriber(IEngineObject* subscriber) override;
    void RemoveSubscriber(IEngineObject* subscriber) override;
    void NotifyAllSubscribers(int32_t msg, int32_t param) override;
    TEngineObject* GetObject() override { return this; }
    void Subscribe(IEngineObject* other) override;
    void Unsubscribe(IEngineObject* other) override;
    bool IsSubscriber(IEngineObject* other) override;
    void Release() override;

    // Notifies the subscribers with message 1, drops the list and destroys the
    // object. Derived classes free their own parts, then call the base.
    virtual void Free();

    uint32_t Ref() const { return ref_; }
    // Leaves the registry under the current number and enters it under a new
    // one: a pool does this each time it hands the object out, so a reference
    // kept from the object's earlier life is refused rather than reaching the
    // object's new self.
    void TakeNewRef();
    // The end of a pooled object's life, as Free ends any other's but for
    // the delete: the subscribers are told with message 1 and dropped, and
    // the number leaves the registry, so that the object kept for its next
    // life is found by no reference and told of nothing; TakeNewRef gives
    // the next life its number.
    void EndPooledLife();
    bool Queued() const { return queued_; }
    size_t SubscriberSlots() const { return subscribers_.size(); }
    // Asks for the lines the object's end reads (its registry slot and its
    // subscriber list) ahead of its turn in the destroy queue.
    void PrefetchForEnd() const;
    // Asks for the lines the telling of the object's end reads of the objects
    // in its subscriber list, which must be at hand: their own lines (their
    // class's table and where their lists lie), or, with those at hand, the
    // start of each one's own list, which its removal of this object
    // searches. Only the list's entries and the watchers' lines are read.
    void PrefetchWatchers(bool theirLists) const;

protected:
    virtual ~TEngineObject();

private:
    void BeginUseList() { ++listUsersCount_; }
    void EndUseList();
    void EndUseListCompact();

    // Drops every entry of the list, each one no longer counted in its
    // subscriber's listed_.
    void DropSubscribers();

    bool dirty_ = false;
    // How many entries of subscriber lists hold this object, counting each
    // entry; kListedMany once it has reached that (it then stays). It is
    // never below the true number: an entry that goes uncounted (a list
    // destroyed without its object's Free) leaves it higher, never lower.
    // Where it is 1, the entry a list holds of this object is its only one,
    // so that the list may search for it from its end.
    static constexpr uint8_t kListedMany = 255;
    uint8_t listed_ = 0;

protected:
    // Room on the object's first line, which every call through its class
    // table reads, for marks a derived class keeps of its own state
    // (TBaseRenderUnit: which of its cold matrices hold the identity).
    uint8_t firstLineMarks_ = 0;

private:
    int32_t listUsersCount_ = 0;
    // Most objects hear from a few others (an effect's anchor, its position,
    // its killer): the list takes room for four at its first entry, and the
    // blocks of that room (and of the rooms of eight and sixteen that a list
    // grows into) are kept for the next lists, as objects come and go by the
    // thousand each frame.
    static constexpr size_t kFirstSubscriberRoom = 4;
    std::vector<IEngineObject*, KeptRoomAllocator<IEngineObject*, kFirstSubscriberRoom>>
        subscribers_;
    bool queued_ = false;
    uint32_t ref_ = 0;
};

// When `iface` and the object held in `var` are the same object, clears `var`
// and returns true; otherwise (or when `var` is empty) returns false.
bool ClearIfSame(IEngineObject* iface, IEngineObject*& var);

// The registry of live engine objects by reference number.
namespace ObjectRegistry {
// The numbers lie in pages of kPageNumbers; a page that has fallen
// kYoungPages behind the newest with few of its objects alive hands them
// to a table of their own.
constexpr uint32_t kPageNumbers = 1024;
constexpr uint32_t kYoungPages = 256;
// The live object with that number, or nullptr.
TEngineObject* Find(uint32_t ref);
// Asks for the memory a Find of that number reads first, ahead of it.
void Prefetch(uint32_t ref);
// The live object with that number; a stale or unknown number throws
// EEngineFault "Invalid object reference: <n>" followed by `context` when given.
TEngineObject* Resolve(uint32_t ref, const std::string& context = "");
size_t LiveCount();
} // namespace ObjectRegistry

// The destroy queue: frees released objects once per frame and at shutdown.
class TEODestroyManagerClass {
public:
    void Add(TEngineObject* obj) { list_.push_back(obj); }
    // Frees every queued object, including those queued by a Free running in
    // this pass; returns how many were freed.
    int Process();
    void FreeList();
    size_t Count() const { return list_.size(); }

private:
    std::vector<TEngineObject*> list_;
};
TEODestroyManagerClass& DestroyManager();
