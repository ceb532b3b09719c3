/*
 * Turns the bytes of a chunked binary model into the record lists of a CMTreeClass, answers
 * lookups by name on them, caches loaded models and converts file times to and from the packed DOS
 * form. A load goes from LoadFromFile, which maps or reads the file, to LoadFromMemory, which runs
 * a CMReader over the bytes. The reader walks them twice, first for the string table and then for
 * the records, whose headers name strings by index. Its methods share one read position, so each
 * must leave it where the next header is to be read. A fault that stops the load is reported and
 * thrown as LoadStopped, which LoadFromMemory turns into an emptied model and false. The universal
 * helpers are derived from the records after a complete read.
 */
#include "render/CM_Parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <type_traits>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/Routines.h"
#include "core/VarManager.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/Text.h"
#include "render/CM_Chunks.h"

// The reader copies raw four-byte fields straight into these types, so another size would break
// each offset below.
static_assert(sizeof(float) == 4 && sizeof(uint32_t) == 4);

// --- Chunk names and colours ------------------------------------------------

std::string CMChunkName(uint32_t type) {
    // Each case returns the spelling of its own constant, so a report shows the name used in the
    // source. Two constants with the same value would not compile here.
    switch (type) {
#define CM_NAME_OF(t)                                                                              \
    case t:                                                                                        \
        return #t;
        CM_NAME_OF(CHUNK_MATERIAL_BEGIN)
        CM_NAME_OF(CHUNK_MATERIAL_END)
        CM_NAME_OF(CHUNK_OBJECT_BEGIN)
        CM_NAME_OF(CHUNK_OBJECT_END)
        CM_NAME_OF(CHUNK_VERTICES)
        CM_NAME_OF(CHUNK_SCENE)
        CM_NAME_OF(CHUNK_STRING)
        CM_NAME_OF(CHUNK_INDICES)
        CM_NAME_OF(CHUNK_MATERIAL_LIST_BEGIN)
        CM_NAME_OF(CHUNK_MATERIAL_LIST_END)
        CM_NAME_OF(CHUNK_HELPER_BEGIN)
        CM_NAME_OF(CHUNK_HELPER_END)
        CM_NAME_OF(CHUNK_STRING_LIST_BEGIN)
        CM_NAME_OF(CHUNK_STRING_LIST_END)
        CM_NAME_OF(CHUNK_HELPER_LIST_BEGIN)
        CM_NAME_OF(CHUNK_HELPER_LIST_END)
        CM_NAME_OF(CHUNK_LIGHT_LIST_BEGIN)
        CM_NAME_OF(CHUNK_LIGHT_LIST_END)
        CM_NAME_OF(CHUNK_LIGHT_BEGIN)
        CM_NAME_OF(CHUNK_LIGHT_END)
        CM_NAME_OF(CHUNK_FILE_END)
        CM_NAME_OF(CHUNK_BOUNDING_SPHERE)
        CM_NAME_OF(CHUNK_CAMERA_BEGIN)
        CM_NAME_OF(CHUNK_CAMERA_END)
        CM_NAME_OF(CHUNK_CAMERA_LIST_BEGIN)
        CM_NAME_OF(CHUNK_CAMERA_LIST_END)
        CM_NAME_OF(CHUNK_ANIMATION_ROOT)
        CM_NAME_OF(CHUNK_ANIMATION_TRACK_BEGIN)
        CM_NAME_OF(CHUNK_ANIMATION_TRACK_END)
        CM_NAME_OF(CHUNK_LAST)
        CM_NAME_OF(CHUNK_SHAPE_LIST_BEGIN)
        CM_NAME_OF(CHUNK_SHAPE_LIST_END)
        CM_NAME_OF(CHUNK_SHAPE_BEGIN)
        CM_NAME_OF(CHUNK_SHAPE_END)
        CM_NAME_OF(CHUNK_UV)
#undef CM_NAME_OF
    }
    // A type without a case is shown as eight hex digits, so 0xABCDEF would give "00ABCDEF". With
    // the closing zero that takes 9 of the 16 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", type);
    return buf;
}

namespace {

uint8_t ColourByte(float v) {
    // Clamping comes first because converting an out-of-range float to a byte is undefined in C++.
    if (v > 1) return 255;
    if (v < 0) return 0;
    // Not a number fails both tests above; it has no byte and counts as 0.
    if (std::isnan(v)) return 0;
    // Adding a half before truncating rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and
    // 1.0 gives 255.5, cut to 255.
    return static_cast<uint8_t>(std::trunc(static_cast<long double>(v) * 255 + 0.5L));
}

} // namespace

// The floats come in the order r, g, b, a, while the result holds alpha in the top byte. {1, 0.5,
// 0, 1} becomes 0xFFFF8000.
uint32_t CMColourToARGB(const float rgba[4]) {
    return static_cast<uint32_t>(ColourByte(rgba[3])) << 24 |
           static_cast<uint32_t>(ColourByte(rgba[0])) << 16 |
           static_cast<uint32_t>(ColourByte(rgba[1])) << 8 | ColourByte(rgba[2]);
}

// The inverse of CMColourToARGB for whole bytes: byte 128 becomes 128/255, about 0.50196, which
// rounds back to 128.
void CMARGBToColour(uint32_t argb, float rgba[4]) {
    rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// --- The reader ---------------------------------------------------------------

namespace {

// Thrown after the report that stops a load.
struct LoadStopped {};

// One chunk header as read: where it starts, its common fields and its bytes.
struct Chunk {
    // Offset of the header from the start of the file, kept for reports only.
    size_t at = 0;
    uint32_t headerSize = 0, payloadSize = 0, type = 0;
    // Points into the reader's bytes and does not own them. The accessors below do not check their
    // offsets, so Need must have confirmed the header size before a type's own fields are read.
    const uint8_t* h = nullptr;

    // Copied with memcpy because a header may start at any byte, and reading through a cast
    // pointer needs alignment.
    uint32_t U32(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, h + offset, 4);
        return v;
    }
    float F32(uint32_t offset) const {
        float v;
        std::memcpy(&v, h + offset, 4);
        return v;
    }
    D3DXVECTOR3 Vec(uint32_t offset) const {
        return {F32(offset), F32(offset + 4), F32(offset + 8)};
    }
    // Twelve floats: the first three of rows 1, 2, 3 and of the translation row.
    D3DXMATRIX Matrix43(uint32_t offset) const {
        // Only 12 of the 16 elements are stored, so the fourth column keeps the identity's values.
        // Row r starts 12 * r bytes in, which puts the translation row at offset + 36.
        D3DXMATRIX m = CMIdentityMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] = F32(offset + static_cast<uint32_t>(r * 12 + c * 4));
        return m;
    }
    // Takes 16 bytes of the header and packs them, so a component outside 0 to 1 is clamped here.
    // Floats4 reads the same layout but keeps the floats as they are.
    uint32_t Colour(uint32_t offset) const {
        float c[4] = {F32(offset), F32(offset + 4), F32(offset + 8), F32(offset + 12)};
        return CMColourToARGB(c);
    }
    CMColourF Floats4(uint32_t offset) const {
        return {F32(offset), F32(offset + 4), F32(offset + 8), F32(offset + 12)};
    }
};

std::string Dec(uint64_t v) {
    return std::to_string(v);
}

bool SameText(const std::string& a, const std::string& b) {
    return IsSameText(a, b);
}

} // namespace

// Reads one model and is then done with. It appends to the tree's lists, so the tree must be empty
// at the start, and it borrows the bytes, which must outlive Run.
class CMReader {
public:
    CMReader(CMTreeClass& tree, const uint8_t* bytes, size_t size)
        : t_(tree), p_(bytes), size_(size) {}

    // The order matters: records look up their names in the finished string table, and the
    // material counts are known only when all objects are in.
    void Run() {
        ReadStringTable();
        ReadTopLevel();
        CheckMaterialCounts();
    }

private:
    // --- Reports ---
    [[noreturn]] void Fatal(const std::string& text) {
        // The report is made before the throw, because LoadStopped carries no text and its handler
        // only cleans up.
        ReportError(text, "mhl");
        throw LoadStopped{};
    }
    [[noreturn]] void Bad(size_t at, uint32_t type, const std::string& reason) {
        Fatal("CMTreeClass.LoadFromFile: bad chunk " + CMChunkName(type) + " at offset " + Dec(at) +
              " in " + t_.fileName + ": " + reason);
    }
    [[noreturn]] void Bad(const Chunk& c, const std::string& reason) { Bad(c.at, c.type, reason); }

    // Cannot wrap below zero, because each step that moves pos_ is first checked against the bytes
    // that remain. Any new step must do the same.
    size_t Left() const { return size_ - pos_; }

    uint32_t PeekU32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, p_ + at, 4);
        return v;
    }

    // --- Headers and payloads ---

    // Reads the header at the position and moves past it.
    Chunk ReadHeader() {
        Chunk c;
        c.at = pos_;
        // An orderly model ends with an end chunk, so running out of bytes at a header is a fault
        // and not a normal end.
        if (Left() == 0) Fatal("FileRead(CMFile,pchunk^,HeaderSize)=0");
        if (Left() < 4) Bad(pos_, 0, "the header size is cut off by the end of the file");
        c.headerSize = PeekU32(pos_);
        // The type names the chunk in a report whenever the bytes hold it.
        const uint32_t type = Left() >= CM_MIN_HEADER ? PeekU32(pos_ + 8) : 0;
        // A smaller size would leave out the common fields read just below.
        if (c.headerSize < CM_MIN_HEADER)
            Bad(pos_, type, "header size " + Dec(c.headerSize) + " is below " + Dec(CM_MIN_HEADER));
        // Tested before c.h is set, so that each offset below headerSize lies inside the bytes.
        if (c.headerSize > Left())
            Bad(pos_, type,
                "the header of " + Dec(c.headerSize) + " bytes runs past the end of the file");
        c.h = p_ + pos_;
        c.payloadSize = c.U32(CM_PAYLOAD_SIZE);
        c.type = c.U32(CM_CHUNK_TYPE);
        // The position now stands at the payload. The caller decides whether to skip it, read an
        // array from it or go on from there.
        pos_ += c.headerSize;
        return c;
    }

    void Need(const Chunk& c, uint32_t headerSize) {
        // Larger headers are accepted. Their extra bytes are ignored, since ReadHeader has already
        // moved by the size stored in the file.
        if (c.headerSize < headerSize)
            Bad(c, "header size " + Dec(c.headerSize) + ", the type needs " + Dec(headerSize));
    }

    // Moves over the payload by its size from the end of the header.
    void SkipPayload(const Chunk& c) {
        if (c.payloadSize > Left())
            Bad(c, "the payload of " + Dec(c.payloadSize) + " bytes runs past the end of the file");
        pos_ += c.payloadSize;
    }

    // Reads `count` elements from the position (the start of the chunk's
    // payload) into `out` and leaves the position after them, wherever the
    // payload ends; nothing for a count of 0.
    template <class T> void ReadArray(const Chunk& c, uint32_t count, std::vector<T>& out) {
        // Computed in 64 bits: 0x40000000 indices of 4 bytes are 0x100000000 bytes, which would
        // wrap to 0 in 32 bits and pass both tests below.
        const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
        if (bytes > c.payloadSize)
            Bad(c, Dec(count) + " elements of " + Dec(sizeof(T)) + " bytes exceed the payload of " +
                       Dec(c.payloadSize) + " bytes");
        if (bytes > Left())
            Bad(c, Dec(count) + " elements of " + Dec(sizeof(T)) +
                       " bytes run past the end of the file");
        static_assert(std::is_trivially_copyable_v<T>);
        // The old contents go even for a count of 0, so when a chunk of the same kind is repeated,
        // the last one wins.
        out.clear();
        if (count == 0) return;
        const uint8_t* from = p_ + pos_;
        try {
            // Elements in place are copied once; elsewhere they are made and
            // then written.
            if (reinterpret_cast<uintptr_t>(from) % alignof(T) == 0) {
                // Allowed only because the address was just found aligned for T; the other branch
                // copies bytes and has no such need.
                const T* first = reinterpret_cast<const T*>(from);
                out.assign(first, first + count);
            } else {
                out.resize(count);
                std::memcpy(out.data(), from, bytes);
            }
        } catch (const std::bad_alloc&) {
            Fatal("GetMem... in " + t_.fileName);
        }
        // Moves by the elements and not by payloadSize, so callers must not call SkipPayload after
        // this.
        pos_ += bytes;
    }

    // The returned reference points into the string table, which no longer grows once the records
    // are being read. Index 0 is the first string.
    const std::string& Str(uint32_t id) {
        if (id >= t_.strings.size())
            Fatal("CMTreeClass.GetStrByID: str_id>=StringsList.Count in " + t_.fileName +
                  ", count: " + Dec(t_.strings.size()) + ", id: " + Dec(id));
        return t_.strings[id];
    }

    // --- The string table ---

    // The type of the chunk after the one at the position (which is passed
    // over), with the position at that chunk's start; 0 at the end of the file.
    uint32_t PeekNextChunkType() {
        if (pos_ >= size_) return 0;
        if (Left() < CM_MIN_HEADER)
            Bad(pos_, 0, "the chunk header is cut off by the end of the file");
        // The fields are peeked without building a Chunk: header size at 0, payload size at 4 and
        // type at 8.
        const uint32_t hs = PeekU32(pos_), ps = PeekU32(pos_ + 4), type = PeekU32(pos_ + 8);
        if (hs < CM_MIN_HEADER)
            Bad(pos_, type, "header size " + Dec(hs) + " is below " + Dec(CM_MIN_HEADER));
        // Summed in 64 bits: a header of 0x20 with a payload of 0xFFFFFFF0 would wrap to 0x10 in
        // 32 bits and seem to fit.
        const uint64_t length = static_cast<uint64_t>(hs) + ps;
        if (length > Left()) Bad(pos_, type, "the chunk runs past the end of the file");
        pos_ += length;
        if (pos_ >= size_) return 0;
        if (Left() < CM_MIN_HEADER)
            Bad(pos_, 0, "the chunk header is cut off by the end of the file");
        return PeekU32(pos_ + 8);
    }

    // Searches the chunk type from the position (the chunk there is passed
    // over). A failed search makes its reports in order and stops the load:
    // a peeked 0 is "Zero chunk type", and at the end of the file the sought
    // type was not found.
    void SeekChunk(uint32_t type, const std::string& failure) {
        for (;;) {
            const uint32_t t = PeekNextChunkType();
            // The position is left at the start of the found chunk, whose header is still to be
            // read. The chunk at the starting position is itself never compared.
            if (t == type) return;
            // Another type was met. The position already stands at that chunk, so the next peek
            // passes over it.
            if (t != 0) continue;
            ReportError("Zero chunk type in " + t_.fileName, "mhl");
            // A zero type in the middle of the file gives only the report above; reaching the end
            // adds the sought type and the caller's own text.
            if (pos_ >= size_) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08X", type);
                ReportError("Chunk " + std::string(hex) + " not found in " + t_.fileName, "mhl");
                ReportError(failure, "mhl");
            }
            throw LoadStopped{};
        }
    }

    void ReadStringTable() {
        // The table may lie anywhere after the first chunk, so it is searched from the start
        // before any record is read.
        pos_ = 0;
        SeekChunk(CHUNK_STRING_LIST_BEGIN,
                  "not SeekChunk(CHUNK_STRING_LIST_BEGIN) in " + t_.fileName);
        for (;;) {
            // The first header read here is the list's begin chunk itself; it is neither a string
            // nor the end, so its payload is skipped.
            const Chunk c = ReadHeader();
            if (c.type == CHUNK_STRING_LIST_END) break;
            if (c.type == CHUNK_STRING) {
                if (c.payloadSize == 0) {
                    // An empty string still takes an entry. Without it, each later string would
                    // move down by one and the indices in the records would name the wrong texts.
                    t_.strings.emplace_back();
                    continue;
                }
                if (c.payloadSize > Left())
                    Bad(c, "the text of " + Dec(c.payloadSize) +
                               " bytes runs past the end of the file");
                const char* text = reinterpret_cast<const char*>(p_ + pos_);
                // The text ends at the first zero byte or, without one, at the end of the payload:
                // 8 bytes holding "box", a zero and four more bytes give "box".
                const void* zero = std::memchr(text, 0, c.payloadSize);
                const size_t n = zero ? static_cast<const char*>(zero) - text : c.payloadSize;
                t_.strings.emplace_back(text, n);
                // Moves by the whole payload and not by the text length, to reach the next header.
                pos_ += c.payloadSize;
            } else {
                SkipPayload(c);
            }
        }
        // The second walk starts at the beginning again and passes over the string chunks as types
        // it does not handle.
        pos_ = 0;
    }

    // --- Records ---

    void Names3(const Chunk& c, std::string& name, std::string& second, std::string& third) {
        name = Str(c.U32(CM_NAME));
        second = Str(c.U32(CM_SECOND_NAME));
        third = Str(c.U32(CM_THIRD_NAME));
    }

    void ReadTopLevel() {
        // Ends only at one of the two end types. A file that stops without one fails in
        // ReadHeader, so a truncated model is not accepted as a short one.
        for (;;) {
            const Chunk c = ReadHeader();
            switch (c.type) {
            case CHUNK_FILE_END:
            case CHUNK_LAST:
                return;
            case CHUNK_OBJECT_BEGIN:
                ReadObject(c);
                break;
            case CHUNK_SCENE:
                Need(c, CM_SCENE_HEADER);
                // The offsets here and below count from the start of the header, not from the end
                // of its common fields.
                t_.sceneName = Str(c.U32(20));
                t_.sceneColor = c.Colour(24);
                SkipPayload(c);
                break;
            case CHUNK_HELPER_LIST_BEGIN:
                ReadList(c, CHUNK_HELPER_LIST_END, CHUNK_HELPER_BEGIN, CHUNK_HELPER_END);
                break;
            case CHUNK_LIGHT_LIST_BEGIN:
                ReadList(c, CHUNK_LIGHT_LIST_END, CHUNK_LIGHT_BEGIN, CHUNK_LIGHT_END);
                break;
            case CHUNK_CAMERA_LIST_BEGIN:
                ReadList(c, CHUNK_CAMERA_LIST_END, CHUNK_CAMERA_BEGIN, CHUNK_CAMERA_END);
                break;
            case CHUNK_BOUNDING_SPHERE: {
                Need(c, CM_BOUNDING_SPHERE_HEADER);
                BoundingSphereStruct s;
                Names3(c, s.name, s.secondName, s.thirdName);
                s.centre = c.Vec(28);
                s.radius = c.F32(40);
                s.matrix = c.Matrix43(44);
                t_.boundingSpheres.push_back(std::move(s));
                SkipPayload(c);
                break;
            }
            case CHUNK_ANIMATION_ROOT:
                // There is one root for the file, so a later root chunk replaces an earlier one.
                t_.animationRoot = ReadRoot(c);
                break;
            case CHUNK_ANIMATION_TRACK_BEGIN:
                // ReadTrack hands over a heap record that is never null. The list holds records by
                // value, so the contents are moved out of it.
                t_.animationTracks.push_back(std::move(*ReadTrack(c)));
                break;
            case CHUNK_SHAPE_LIST_BEGIN:
                ReadShapes(c);
                break;
            default:
                SkipPayload(c);
            }
        }
    }

    void ReadObject(const Chunk& b) {
        Need(b, CM_OBJECT_HEADER);
        GeomObjStruct o;
        Names3(b, o.name, o.secondName, o.thirdName);
        // Five vectors of 12 bytes fill offsets 28 to 87; the matrix follows at 88 and, after its
        // 48 bytes, the colour at 136.
        for (int i = 0; i < 5; ++i)
            o.vectors[i] = b.Vec(28 + 12 * static_cast<uint32_t>(i));
        o.matrix = b.Matrix43(88);
        o.colour = b.Colour(136);
        SkipPayload(b);
        // Member chunks may come in any order until the object's end chunk, and types without a
        // case are passed over.
        for (;;) {
            const Chunk c = ReadHeader();
            if (c.type == CHUNK_OBJECT_END) {
                SkipPayload(c);
                break;
            }
            switch (c.type) {
            case CHUNK_MATERIAL_BEGIN:
                AddMaterial(o, c);
                break;
            case CHUNK_VERTICES:
                Need(c, CM_VERTICES_HEADER);
                // The file states its own vertex size. A different one would make ReadArray cut
                // the payload at the wrong places.
                if (c.U32(24) != CM_VERTEX_SIZE) Fatal("pchvlist.vertex_size<>sizeof(D3DVERTEX)");
                ReadArray(c, c.U32(20), o.vertices);
                // The count is taken from the array that was read, so the two agree when
                // CheckObject compares indices with it.
                o.vertexCount = static_cast<uint32_t>(o.vertices.size());
                break;
            case CHUNK_INDICES:
                Need(c, CM_INDICES_HEADER);
                ReadArray(c, c.U32(20), o.indices);
                o.indexCount = static_cast<uint32_t>(o.indices.size());
                break;
            case CHUNK_MATERIAL_LIST_BEGIN:
                // The list is only a wrapper: materials inside it join the same o.materials as
                // those that stand directly in the object.
                SkipPayload(c);
                for (;;) {
                    const Chunk m = ReadHeader();
                    if (m.type == CHUNK_MATERIAL_LIST_END) {
                        SkipPayload(m);
                        break;
                    }
                    if (m.type == CHUNK_MATERIAL_BEGIN)
                        AddMaterial(o, m);
                    else
                        SkipPayload(m);
                }
                break;
            case CHUNK_ANIMATION_ROOT:
                o.animationRoot = ReadRoot(c);
                break;
            case CHUNK_ANIMATION_TRACK_BEGIN:
                // An object keeps one track, so a later one replaces it and frees the earlier.
                o.animationTrack = ReadTrack(c);
                break;
            case CHUNK_UV:
                Need(c, CM_UV_HEADER);
                if (c.U32(24) != CM_UV_SIZE) Fatal("pchtclist <> 8 (UV in CMParser)");
                // Only the value 1 is taken here, and it fills the object's single second set of
                // coordinates.
                if (c.U32(28) != 1) Fatal("pchtclist.chanal <> 1: not supported");
                ReadArray(c, c.U32(20), o.texCoords2);
                break;
            default:
                SkipPayload(c);
            }
        }
        // Checked only now because the indices may come before the vertices they refer to.
        CheckObject(b, o);
        t_.geomObjects.push_back(std::move(o));
    }

    // The object's arrays must agree before anything draws from them.
    void CheckObject(const Chunk& b, const GeomObjStruct& o) {
        const std::string what = "object \"" + o.name + "\"";
        auto checkIndices = [&](const std::vector<uint32_t>& list, const std::string& of) {
            // The model is kept: only its whole triangles are drawn.
            if (list.size() % 3 != 0)
                ReportError("CMTreeClass.LoadFromFile: " + t_.fileName + ": " + of + " has " +
                                Dec(list.size()) + " indices, not whole triangles; the last " +
                                Dec(list.size() % 3) + " are not drawn",
                            "");
            // The largest index first (a loop the compiler widens), the
            // first one out of range only when there is one.
            uint32_t top = 0;
            // With 4 vertices and the indices 0 1 2 2 3 4, top becomes 4; since 4 is not below 4,
            // the second loop runs and names it.
            for (uint32_t i : list)
                top = std::max(top, i);
            // The empty test is needed for an object without vertices: top stays 0 there, and 0 <
            // 0 would count as out of range.
            if (list.empty() || top < o.vertexCount) return;
            for (uint32_t i : list)
                if (i >= o.vertexCount)
                    Bad(b, of + " has the index " + Dec(i) + " beyond its " + Dec(o.vertexCount) +
                               " vertices");
        };
        checkIndices(o.indices, what);
        for (const CMMaterialStruct& m : o.materials)
            checkIndices(m.indices, what + ", material \"" + m.name + "\"");
        // Having no second set is allowed, as is having more pairs than vertices; a partial set
        // would leave some vertices without a pair.
        if (!o.texCoords2.empty() && o.texCoords2.size() < o.vertexCount)
            Bad(b, what + " has " + Dec(o.texCoords2.size()) + " second texture coordinates for " +
                       Dec(o.vertexCount) + " vertices");
    }

    void AddMaterial(GeomObjStruct& o, const Chunk& b) {
        Need(b, CM_MATERIAL_HEADER);
        CMMaterialStruct m;
        m.name = Str(b.U32(20));
        m.secondName = Str(b.U32(24));
        m.kind = b.U32(28);
        // Each colour is four floats, so the three start 16 bytes apart, at 32, 48 and 64, and the
        // first map entry begins at 80.
        m.colours[0] = b.Colour(32);
        m.colours[1] = b.Colour(48);
        m.colours[2] = b.Colour(64);
        // An entry holds two string indices. A second index of 0 means the map is absent, so
        // string 0 cannot serve as that name, and the optional stays empty.
        auto map = [&](uint32_t offset, std::optional<CMMapStruct>& out) {
            if (b.U32(offset + 4) == 0) return;
            out = CMMapStruct{Str(b.U32(offset)), Str(b.U32(offset + 4))};
        };
        map(80, m.diffuseMap);
        map(136, m.selfillumMap);
        map(192, m.opacityMap);
        SkipPayload(b);
        for (;;) {
            const Chunk c = ReadHeader();
            if (c.type == CHUNK_MATERIAL_END) {
                SkipPayload(c);
                break;
            }
            if (c.type == CHUNK_INDICES) {
                Need(c, CM_INDICES_HEADER);
                // A repeated index chunk replaces the list, it does not extend it.
                ReadArray(c, c.U32(20), m.indices);
                m.indexCount = static_cast<uint32_t>(m.indices.size());
            } else {
                SkipPayload(c);
            }
        }
        // A material without indices is dropped, so a position in o.materials need not match the
        // order in the file.
        if (!m.indices.empty()) o.materials.push_back(std::move(m));
    }

    std::unique_ptr<CMAnimationRootStruct> ReadRoot(const Chunk& c) {
        Need(c, CM_ANIMATION_ROOT_HEADER);
        auto r = std::make_unique<CMAnimationRootStruct>();
        Names3(c, r->name, r->secondName, r->thirdName);
        r->values[0] = c.U32(28);
        r->values[1] = c.U32(32);
        // The position stays after the header: this chunk's payload is not moved over.
        return r;
    }

    std::unique_ptr<CMAnimationTrackStruct> ReadTrack(const Chunk& b) {
        Need(b, CM_ANIMATION_TRACK_HEADER);
        auto t = std::make_unique<CMAnimationTrackStruct>();
        Names3(b, t->name, t->secondName, t->thirdName);
        t->firstFrame = b.F32(28);
        t->lastFrame = b.F32(32);
        t->value = b.U32(36);
        // The keys are first read in their file layout and then converted one by one into the form
        // the tree keeps.
        std::vector<CMAnimationKEY> raw;
        // The keys are the payload of the begin chunk itself, so the position then stands at the
        // first member chunk.
        ReadArray(b, b.U32(40), raw);
        t->keyCount = static_cast<uint32_t>(raw.size());
        try {
            t->keys.resize(raw.size());
        } catch (const std::bad_alloc&) {
            Fatal("GetMem... in " + t_.fileName);
        }
        for (size_t i = 0; i < raw.size(); ++i) {
            const CMAnimationKEY& f = raw[i];
            CMAnimationKey& k = t->keys[i];
            k.value4 = f.value4;
            // The file stores a percentage: 50 becomes 0.5. The product is formed in long double
            // and rounded to float at the end.
            const float w = static_cast<float>(static_cast<long double>(f.weight) * 0.01L);
            // The file has one weight a key, and each of the key's weights gets it.
            for (float& x : k.weights)
                x = w;
            k.value12 = f.value12;
            k.matrix = CMIdentityMatrix();
            // The 12 stored floats run row by row: element 4 goes to row 1, column 1, and elements
            // 9 to 11 form the translation row.
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 3; ++col)
                    k.matrix.m[r][col] = f.matrix[r * 3 + col];
            k.colour = {f.colour[0], f.colour[1], f.colour[2], f.colour[3]};
            k.factor = f.factor;
        }
        for (;;) {
            const Chunk c = ReadHeader();
            // Without this stop, a run of zero types would be skipped as unknown chunks.
            if (c.type == 0) Fatal("animation load:     case pchunk.chunk_type of: 0");
            SkipPayload(c);
            // Tested after the skip, so the end chunk's own payload is passed over too.
            if (c.type == CHUNK_ANIMATION_TRACK_END) break;
        }
        return t;
    }

    // A helper, light or camera list: members appended as their begin chunk is
    // read, each member's track taken from its member chunks.
    void ReadList(const Chunk& list, uint32_t listEnd, uint32_t begin, uint32_t end) {
        SkipPayload(list);
        for (;;) {
            const Chunk c = ReadHeader();
            if (c.type == listEnd) {
                SkipPayload(c);
                return;
            }
            // Anything between members other than a begin chunk of this list's kind is passed
            // over.
            if (c.type != begin) {
                SkipPayload(c);
                continue;
            }
            // Points at the track slot of the member just appended. It stays valid because nothing
            // more is appended to that list until the member's end chunk; keep it so, as growth
            // moves the elements.
            std::unique_ptr<CMAnimationTrackStruct>* track = nullptr;
            if (begin == CHUNK_HELPER_BEGIN) {
                Need(c, CM_HELPER_HEADER);
                CMHelperStruct h;
                Names3(c, h.name, h.secondName, h.thirdName);
                h.position = c.Vec(28);
                h.matrix = c.Matrix43(40);
                t_.helpers.push_back(std::move(h));
                track = &t_.helpers.back().animationTrack;
            } else if (begin == CHUNK_LIGHT_BEGIN) {
                Need(c, CM_LIGHT_HEADER);
                CMLightStruct l;
                Names3(c, l.name, l.secondName, l.thirdName);
                l.position = c.Vec(28);
                l.value = c.U32(40);
                l.colour = c.Floats4(44);
                t_.lights.push_back(std::move(l));
                track = &t_.lights.back().animationTrack;
            } else {
                // Whatever is neither a helper nor a light list is read as cameras, so a new kind
                // of list needs its own branch before this one.
                Need(c, CM_CAMERA_HEADER);
                CMCameraStruct k;
                Names3(c, k.name, k.secondName, k.thirdName);
                k.fourthName = Str(c.U32(28));
                for (uint32_t i = 0; i < 3; ++i)
                    k.values[i] = c.U32(32 + 4 * i);
                // The matrix takes 48 bytes from 56, which puts the four values that follow at
                // 104.
                k.matrix = c.Matrix43(56);
                for (uint32_t i = 0; i < 4; ++i)
                    k.values2[i] = c.U32(104 + 4 * i);
                t_.cameras.push_back(std::move(k));
                track = &t_.cameras.back().animationTrack;
            }
            // The member's payload must be passed before its own chunks can be read.
            SkipPayload(c);
            for (;;) {
                const Chunk m = ReadHeader();
                if (m.type == end) {
                    SkipPayload(m);
                    break;
                }
                if (m.type == CHUNK_ANIMATION_TRACK_BEGIN)
                    *track = ReadTrack(m);
                else
                    SkipPayload(m);
            }
        }
    }

    void ReadShapes(const Chunk& list) {
        SkipPayload(list);
        for (;;) {
            const Chunk c = ReadHeader();
            if (c.type == CHUNK_SHAPE_LIST_END) {
                SkipPayload(c);
                return;
            }
            if (c.type != CHUNK_SHAPE_BEGIN) {
                SkipPayload(c);
                continue;
            }
            Need(c, CM_SHAPE_HEADER);
            CMShapeStruct s;
            Names3(c, s.name, s.secondName, s.thirdName);
            s.fourthName = Str(c.U32(28));
            // Six values of 4 bytes fill offsets 32 to 55, the matrix 56 to 103, and the point
            // count stands at 104.
            for (uint32_t i = 0; i < 6; ++i)
                s.values[i] = c.U32(32 + 4 * i);
            s.matrix = c.Matrix43(56);
            // The points are the payload of the begin chunk, and reading them moves the position
            // to the member chunks.
            ReadArray(c, c.U32(104), s.points);
            s.pointCount = static_cast<uint32_t>(s.points.size());
            t_.shapes.push_back(std::move(s));
            // The member chunks are read header by header, without moving
            // over any payload.
            for (;;) {
                const Chunk m = ReadHeader();
                if (m.type == 0) Fatal("fff");
                if (m.type == CHUNK_SHAPE_END) break;
            }
        }
    }

    void CheckMaterialCounts() {
        // Only warns: an object with 16 or more materials is still kept. Materials dropped for
        // want of indices do not count.
        for (const GeomObjStruct& o : t_.geomObjects)
            if (o.materials.size() > 15)
                WriteErrLog("CMParser warning: " + t_.fileName + ", " + o.name +
                            ": materials count=" + Dec(o.materials.size()));
    }

    CMTreeClass& t_;
    // Borrowed from the caller. Strings and arrays are copied out, so the tree holds no pointer
    // into these bytes.
    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
};

// --- CMTreeClass ----------------------------------------------------------------

CMTreeClass::CMTreeClass() {
    // Read once when the tree is made; Free and later loads leave it as it is.
    cubeMode = VarList("sp").Get("vis.cubemode").AsInt() == 1;
}

CMTreeClass::~CMTreeClass() = default;

// Empties the records but leaves fileName, fileDate, fileSize and cubeMode. Pointers got from the
// Find methods are invalid after it.
void CMTreeClass::Free() {
    sceneName.clear();
    sceneColor = 0;
    strings.clear();
    geomObjects.clear();
    helpers.clear();
    lights.clear();
    boundingSpheres.clear();
    cameras.clear();
    shapes.clear();
    universalHelpers.clear();
    animationTracks.clear();
    animationRoot.reset();
}

namespace {

std::string CurrentDirectory() {
    // getcwd fails if the path does not fit, and the result is then an empty string.
    std::string buf(PATH_MAX, '\0');
    if (!getcwd(buf.data(), buf.size())) return "";
    // The buffer is PATH_MAX long, so it is cut at the closing zero, or the zeros after it would
    // go into the report.
    buf.resize(std::strlen(buf.c_str()));
    return platform::Utf8ToCp1251(buf);
}

} // namespace

bool CMTreeClass::LoadFromFile(const std::string& name) {
    // Memory is measured only with both switches on, and the start must be taken before the load
    // allocates anything.
    const bool probe = g_LogEnable && g_MemLogEnable;
    const TMemProbe before = probe ? MemProbeStart() : TMemProbe{};
    std::string file = name;
    // "tank" becomes "tank.cm", while a name that already holds ".cm" is left alone.
    if (file.find(".cm") == std::string::npos) file += ".cm";
    fileName = file;
    // Done before the file is looked for, so a failed load leaves an empty model and not the
    // previous one.
    Free();
    if (!platform::FileExists(file)) {
        ReportError("CMTreeClass.LoadFromFile: File not found: " + CurrentDirectory() + "/" + file,
                    "mhl");
        return false;
    }
    fileDate = FileDosDateTime(file);
    // The arrays of the last model freed serve this one's.
    platform::KeepFreedMemory();
    // The bytes are read where the system maps them; a file that cannot be
    // mapped (an empty one) is read.
    const platform::FileView view(file);
    std::string bytes;
    if (!view && !platform::ReadWholeFile(file, bytes)) {
        ReportError("CMTreeClass.LoadFromFile: Cant open file: " + file, "mhl");
        return false;
    }
    WriteLog("Begin loading " + file);
    const bool ok =
        view ? LoadFromMemory(file, view.Data(), view.Size()) : LoadFromMemory(file, bytes);
    if (ok && probe) MemProbeLog(before, "CMParser_Load_" + file);
    return ok;
}

bool CMTreeClass::LoadFromMemory(const std::string& name, const std::string& bytes) {
    return LoadFromMemory(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool CMTreeClass::LoadFromMemory(const std::string& name, const uint8_t* bytes, size_t size) {
    fileName = name;
    Free();
    fileSize = static_cast<int64_t>(size);
    // Only LoadStopped is handled. Its report is already made, so what is left is to drop the
    // records read so far; a caller sees a whole model or an empty one.
    try {
        CMReader(*this, bytes, size).Run();
    } catch (const LoadStopped&) {
        Free();
        return false;
    }
    // Needs the complete record lists, and so runs only after a successful read.
    BuildUniversalHelpers();
    return true;
}

// The order of the four groups is a rule: GetUniversalHelper returns the first match, so on equal
// names a helper goes before a sphere, a sphere before an object and an object before a shape
// point.
void CMTreeClass::BuildUniversalHelpers() {
    universalHelpers.clear();
    for (const CMHelperStruct& h : helpers) {
        CMUniversalHelperStruct u;
        u.name = h.name;
        u.position = h.position;
        // The helper's own matrix is not used; the entry gets a pure translation to its position.
        D3DXMatrixTranslation(&u.matrix, h.position.x, h.position.y, h.position.z);
        universalHelpers.push_back(std::move(u));
    }
    for (const BoundingSphereStruct& s : boundingSpheres)
        universalHelpers.push_back({s.name, s.centre, s.matrix, s.radius});
    // An object gives its fourth header vector as the position, with a radius of 0.
    for (const GeomObjStruct& o : geomObjects)
        universalHelpers.push_back({o.name, o.vectors[3], o.matrix, 0});
    for (const CMShapeStruct& s : shapes)
        for (size_t i = 0; i < s.points.size(); ++i) {
            std::string n = s.name;
            // The first point carries the shape's plain name and the later ones a number of at
            // least two digits: "path", "path01", "path09", "path10".
            if (i >= 1) n += (i < 10 ? "0" : "") + std::to_string(i);
            universalHelpers.push_back({std::move(n), s.points[i], s.matrix, 0});
        }
}

namespace {

// Returns the first match. The pointer leads into the list itself, so it lasts only until that
// list changes; on a miss it is set to null.
template <class T> bool FindIgnoringCase(std::vector<T>& list, const std::string& name, T*& out) {
    for (T& r : list)
        if (SameText(r.name, name)) {
            out = &r;
            return true;
        }
    out = nullptr;
    return false;
}

} // namespace

bool CMTreeClass::FindGeomObject(const std::string& name, GeomObjStruct*& out) {
    return FindIgnoringCase(geomObjects, name, out);
}
bool CMTreeClass::FindHelper(const std::string& name, CMHelperStruct*& out) {
    return FindIgnoringCase(helpers, name, out);
}
// A missing helper gives null without a report, so callers must test the result.
CMHelperStruct* CMTreeClass::GetHelper(const std::string& name) {
    CMHelperStruct* h = nullptr;
    FindHelper(name, h);
    return h;
}
bool CMTreeClass::FindLight(const std::string& name, CMLightStruct*& out) {
    return FindIgnoringCase(lights, name, out);
}
bool CMTreeClass::FindCamera(const std::string& name, CMCameraStruct*& out) {
    return FindIgnoringCase(cameras, name, out);
}
bool CMTreeClass::FindAnimationTrack(const std::string& name, CMAnimationTrackStruct*& out) {
    return FindIgnoringCase(animationTracks, name, out);
}

bool CMTreeClass::FindBoundingSphere(const std::string& name, BoundingSphereStruct*& out) {
    // The sought name is converted once, outside the loop, and compared with each sphere's name
    // converted the same way.
    const std::string upper = platform::UpperAscii(name);
    for (BoundingSphereStruct& s : boundingSpheres)
        if (platform::UpperAscii(s.name) == upper) {
            out = &s;
            return true;
        }
    out = nullptr;
    return false;
}

// Unlike FindLight, this needs the exact spelling, case included. On a miss it reports and leaves
// out unchanged.
void CMTreeClass::GetLightPosition(const std::string& name, D3DXVECTOR3& out) {
    for (const CMLightStruct& l : lights)
        if (l.name == name) {
            out = l.position;
            return;
        }
    ReportError("Light not found: " + name, "mhl");
}

void CMTreeClass::GetLightColor(const std::string& name, CMColourF& out) {
    // Set first, so a light that is not found gives zeros in all four components as well as the
    // report.
    out = {0, 0, 0, 0};
    for (const CMLightStruct& l : lights)
        if (l.name == name) {
            out = l.colour;
            return;
        }
    ReportError("Light not found: " + name, "mhl");
}

// An exact match on the name; on a miss out keeps the caller's value, so it should be set before
// the call.
void CMTreeClass::GetGeomObjectMatrix(const std::string& name, D3DXMATRIX& out) {
    for (const GeomObjStruct& o : geomObjects)
        if (o.name == name) {
            out = o.matrix;
            return;
        }
    ReportError("Object not found: " + name, "mhl");
}

void CMTreeClass::GetUniversalHelper(const std::string& name, D3DXVECTOR3& position,
                                     float& radius) {
    // The first match in build order wins. On a miss both outputs stay as they were.
    for (const CMUniversalHelperStruct& u : universalHelpers)
        if (SameText(u.name, name)) {
            position = u.position;
            radius = u.radius;
            return;
        }
    ReportError("CMTreeClass.GetUniversalHelper(): unknown helper [" + name + "]!!!", "mhl");
}

// --- The model cache --------------------------------------------------------------

CMTreeClass* CMTreeManagerClass::GetCMTree(const std::string& fileName) {
    // The key is the name as it was asked for, before any extension is added, so "tank" and
    // "tank.cm" are two entries with a model each.
    for (const auto& e : list_)
        if (SameText(e->fileName, fileName)) return e->cmtree.get();
    auto e = std::make_unique<CMTreeClassManageStruct>();
    e->fileName = fileName;
    e->cmtree = std::make_unique<CMTreeClass>();
    // The result is not looked at: a model that fails to load is cached empty, and later calls
    // return that same tree without trying again until it is released.
    e->cmtree->LoadFromFile(fileName);
    list_.push_back(std::move(e));
    // The tree belongs to the cache and is held by pointer, so this address stays good while the
    // list grows, until ReleaseCMTree.
    return list_.back()->cmtree.get();
}

// There is no count of users: one release destroys the model, and each pointer that GetCMTree gave
// out for it becomes invalid.
void CMTreeManagerClass::ReleaseCMTree(const std::string& fileName) {
    for (auto it = list_.begin(); it != list_.end(); ++it) {
        if (!SameText((*it)->fileName, fileName)) continue;
        try {
            (*it)->cmtree->Free();
            (*it)->cmtree.reset();
        } catch (...) {
            ReportError("CMTreeManagerClass.ReleaseCMTree: pelement.cmtree.Free", "mhl");
        }
        // The entry goes even if freeing threw. The return must follow, since erasing invalidates
        // the iterator.
        list_.erase(it);
        return;
    }
    ReportError("CMTreeManagerClass.ReleaseCMTree: cm not found: " + fileName, "mhl");
}

CMTreeManagerClass& CMTreeManager() {
    // Made on the first call and then shared by all callers.
    static CMTreeManagerClass manager;
    return manager;
}

// --- File dates -----------------------------------------------------------------

int32_t FileDosDateTime(const std::string& enginePath) {
    // -1 stands for each failure. No real time packs to it, because it would need month 15.
    if (!platform::FileExists(enginePath)) return -1;
    struct stat st {};
    if (stat(platform::ResolvePath(enginePath).c_str(), &st) != 0) return -1;
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    if (!localtime_r(&t, &tm)) return -1;
    const int year = tm.tm_year + 1900;
    // The year has seven bits counted from 1980, so it reaches 1980 + 127 = 2107.
    if (year < 1980 || year > 2107) return -1;
    const uint32_t date =
        static_cast<uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    // Seconds are stored halved to fit five bits: 13:45:31 packs to 13 * 2048 + 45 * 32 + 15 =
    // 28079, and the odd second is lost.
    const uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    // The date fills the upper half. From the year 2044 on the top bit is set and the result is
    // negative, so callers must compare with -1 and not test for a sign.
    return static_cast<int32_t>(date << 16 | time);
}

bool SetFileDosDateTime(const std::string& enginePath, int32_t dosDateTime) {
    if (!platform::FileExists(enginePath)) return false;
    // Made unsigned so that the shifts bring in zeros for values with the top bit set.
    const uint32_t v = static_cast<uint32_t>(dosDateTime);
    std::tm tm{};
    // tm_year counts from 1900 and the stored year from 1980, hence the 80; tm_mon counts from 0,
    // hence the 1 taken off below.
    tm.tm_year = static_cast<int>((v >> 25) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((v >> 21) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>((v >> 16) & 0x1F);
    tm.tm_hour = static_cast<int>((v >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((v >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(v & 0x1F) * 2;
    // Lets mktime work out whether daylight saving applies, as the packed form does not say.
    tm.tm_isdst = -1;
    // The bit fields can hold more than a clock can: month 0 or 13, hour 31, or a seconds field of
    // 30, which means 60. A day past the end of its month passes here, and mktime carries it into
    // the next month.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return false;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    struct timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    // Both the access time and the modification time are set to the same moment.
    times[1] = times[0];
    return utimensat(AT_FDCWD, platform::ResolvePath(enginePath).c_str(), times, 0) == 0;
}
