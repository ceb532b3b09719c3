/*
 * Builds the records of the mesh table from field tables and fills the table on demand. Making a
 * record runs the list's own creation and then MakeFields, which adds the child nodes its table
 * names; "physic_params" is such a record inside an entry. A lookup that misses in TGameMeshTable
 * runs a script function that may add the entry, then looks again. TGameMeshLink connects other
 * objects to that table by name.
 */
#include "game/ge_Mesh.h"

#include <algorithm>

#include "core/ClassManager.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Handlers.h"

ZORV_DEFINE_CLASS(TGameMeshTable, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameMesh, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGamePhysicParams, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameMeshCilinder, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameMeshNozzle, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameMeshFlare, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameMeshLink, TGameObjectLinkParam)

void RegisterMeshClasses() {
    // Records that appear only as a fixed part of an entry, such as TGamePhysicParams, are made
    // directly in MakeFields and are not registered here.
    TClassManager& cm = ClassManager();
    cm.RegisterClass(TGameMesh::StaticClass());
    cm.RegisterClass(TGameMeshCilinder::StaticClass());
    cm.RegisterClass(TGameMeshNozzle::StaticClass());
    cm.RegisterClass(TGameMeshFlare::StaticClass());
}

namespace {
// Initializing this constant runs the registration along with the program's other static objects,
// so it needs no explicit call. The comma expression gives it the value true.
[[maybe_unused]] const bool registered = (RegisterMeshClasses(), true);

// The kind selects the node class MakeFields creates. The value is used for Float and Int only and
// is 0 when a row leaves it out.
enum class Kind { Float, Int, Text, List, FreeLink, Physic, MinMax };
struct Field {
    const char* name;
    Kind kind;
    float value = 0;
};

// The fields in order; a field the node has already keeps its value.
template <size_t N> void MakeFields(TBaseGameObject* node, const Field (&fields)[N]) {
    for (const Field& f : fields) {
        // Tested before anything is made, so running MakeFields again on a filled node neither
        // doubles a field nor resets it.
        if (node->Find(f.name)) continue;
        switch (f.kind) {
        case Kind::Float:
            (new TGameObjectSubParam(f.name, node))->setValue(f.value);
            break;
        case Kind::Int:
            // Whole numbers are stored as float in the table: 2 is held as 2.0f and cast back to
            // 2. That is exact up to 16777216, far above the values used here.
            new TGameObjectIntParam(f.name, node, static_cast<int32_t>(f.value));
            break;
        case Kind::Text:
            new TGameObjectStringParam(f.name, node);
            break;
        case Kind::List:
            new TBaseGameObjectList(f.name, node);
            break;
        case Kind::FreeLink:
            new TGameObjectFreeLink(f.name, node);
            break;
        case Kind::Physic:
            new TGamePhysicParams(f.name, node);
            break;
        case Kind::MinMax:
            new TGameMinMaxPhysicParams(f.name, node);
            break;
        }
    }
}

// The names are the keys by which the nodes are looked up, so their spelling and case must stay as
// they are. Only the first two rows start with a value other than 0 or empty.
constexpr Field kMesh[] = {
    {"defectSizeMultiplier", Kind::Float, 1.0f},
    {"BSPhereSubdivide", Kind::Int, 2},
    {"BSContainer", Kind::FreeLink},
    {"BRULODList", Kind::FreeLink},
    {"dont_use_mesh", Kind::Int},
    {"name", Kind::Text},
    {"cylinders", Kind::List},
    {"shield", Kind::Text},
    {"icon", Kind::Text},
    {"path", Kind::Text},
    {"nozzles", Kind::List},
    {"flares", Kind::List},
    {"destroyFx", Kind::List},
    {"damageFx", Kind::List},
    {"collisionFx", Kind::List},
    {"slots", Kind::List},
    {"physic_params", Kind::Physic},
    {"helpersound", Kind::List},
    {"mapMarker", Kind::Text},
    {"defect", Kind::Text},
    {"rays", Kind::List},
    {"minmax_ph_param", Kind::MinMax},
};

constexpr Field kPhysic[] = {
    {"ph_StaticRotate90Time", Kind::Float},
    {"ph_StartMoveAngle", Kind::Float},
    {"ph_MaxPitchAngle", Kind::Float},
    {"ph_MaxVelocity", Kind::Float},
    {"ph_AccelerateTime", Kind::Float},
    {"ph_RotateDistance", Kind::Float},
    {"ph_RotateForceMultiply", Kind::Float},
    {"ph_RotateFading", Kind::Float},
    {"ph_MaxRotateVelocity", Kind::Float},
    {"ph_RollForceMultiply", Kind::Float},
    {"ph_RollFading", Kind::Float},
    {"ph_MaxRollAngle", Kind::Float},
    {"ph_Type", Kind::Text},
    {"ph_UseInFindWay", Kind::Text},
};

constexpr Field kCilinder[] = {
    {"mesh", Kind::Text}, {"name", Kind::Text},          {"frequency", Kind::Float},
    {"type", Kind::Text}, {"onship_object", Kind::Text},
};

constexpr Field kNozzle[] = {
    {"helper_name", Kind::Text}, {"fx_name", Kind::Text}, {"size", Kind::Float},
    {"texture", Kind::Text},     {"color", Kind::Text},   {"percents", Kind::Float},
    {"frequency", Kind::Float},
};

constexpr Field kFlare[] = {
    {"max_point_name", Kind::Text}, {"texture", Kind::Text}, {"texture_interface", Kind::Text},
    {"animation", Kind::Text},      {"phase", Kind::Float},  {"dynamic", Kind::Float},
    {"frequency", Kind::Float},     {"size", Kind::Float},
};

} // namespace

TBaseGameObject* MeshTable() {
    // Looked up at each call instead of being kept, so a table that a script has put in place of
    // the old one is found.
    return RootList("mesh");
}

// --- TGameMeshTable ------------------------------------------------------------

TBaseGameObject* TGameMeshTable::Find(const std::string& name) {
    // An entry already present is returned without running a script. A miss is not remembered, so
    // the next lookup of the same name asks the scripts again.
    if (TBaseGameObject* entry = TBaseGameObjectList::Find(name)) return entry;
    // The scripts' copying looks the entry up itself as it fills it.
    if (std::find(loading_.begin(), loading_.end(), name) != loading_.end()) return nullptr;
    // A list and not a single name, because copying one entry may look up another: while "a" asks
    // for "b", it holds both. The test above keeps a name from being in it twice.
    loading_.push_back(name);
    try {
        script_GetVar("updateMeshToEngine(" + LuaQuote(name) + ")");
    } catch (...) {
        // The name must come off on failure too. If it stayed, later lookups of it would return
        // nil without asking the scripts.
        loading_.erase(std::find(loading_.begin(), loading_.end(), name));
        throw;
    }
    loading_.erase(std::find(loading_.begin(), loading_.end(), name));
    return TBaseGameObjectList::Find(name);
}

// --- Entries and records ---------------------------------------------------------

#define ZORV_MESH_RECORD(cls, fields)                                                              \
    cls::cls(const std::string& name, TBaseGameObject* parent) {                                   \
        cls::Create(name, parent);                                                                 \
    }                                                                                              \
    void cls::Create(const std::string& name, TBaseGameObject* parent) {                           \
        TBaseGameObjectList::Create(name, parent);                                                 \
        MakeChildren();                                                                            \
    }                                                                                              \
    void cls::CreateEmpty() {                                                                      \
        TBaseGameObjectList::CreateEmpty();                                                        \
        MakeChildren();                                                                            \
    }                                                                                              \
    void cls::MakeChildren() {                                                                     \
        MakeFields(this, fields);                                                                  \
    }
// Each line writes a record's constructor, Create, CreateEmpty and MakeChildren. The list's own
// creation runs first, because the fields are attached to the node as children. Both ways of
// creation add them, so a record made empty has the same fields as a named one.
ZORV_MESH_RECORD(TGameMesh, kMesh)
ZORV_MESH_RECORD(TGamePhysicParams, kPhysic)
ZORV_MESH_RECORD(TGameMeshCilinder, kCilinder)
ZORV_MESH_RECORD(TGameMeshNozzle, kNozzle)
ZORV_MESH_RECORD(TGameMeshFlare, kFlare)
#undef ZORV_MESH_RECORD

// --- TGameMeshLink -----------------------------------------------------------------

TGameMeshLink::TGameMeshLink(const std::string& name, TBaseGameObject* parent) {
    TGameMeshLink::Create(name, parent);
}

// The table is set after the base has created the link. It may still be nil at this point;
// stringUpdate then tries again when a name is set.
void TGameMeshLink::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectLinkParam::Create(name, parent);
    SetTable(MeshTable());
}

// Init needs the same step as Create, or a link made this way would have no table until its first
// name.
void TGameMeshLink::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectLinkParam::Init(name, parent);
    SetTable(MeshTable());
}

void TGameMeshLink::stringUpdate(const std::string& name) {
    // A link made before the table (or after a script replaced it) finds it now.
    if (!Table()) SetTable(MeshTable());
    TGameObjectLinkParam::stringUpdate(name);
}
