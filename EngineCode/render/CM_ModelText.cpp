/*
 * Writes a model as a line-based text description and compiles such a description back into a
 * model or into model file bytes. Both halves share one grammar: a statement per line, names in
 * quotes, and blocks for objects, shapes and tracks that run to an "end" line. Reading goes from
 * Tokens through Args to Compiler, which fills the CMTreeClass record by record and throws a Fault
 * at the first error. CMCompileDescription turns that fault into a message with a line number, and
 * CMBuildFromDescription passes a good model on to CMModelBuilder.
 */
#include "render/CM_ModelText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

#include "platform/win/Text.h"
#include "render/CM_ModelBuilder.h"

namespace {

// --- Writing ----------------------------------------------------------------------

std::string Num(float v) {
    // Without a precision, to_chars gives the shortest text that reads back as the same float, and
    // it doesn't depend on the locale. 0.1f comes out as 0.1.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// A quoted name: engine text out as UTF-8, control bytes, quotes and
// backslashes escaped.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    std::string run;
    // Plain bytes are gathered in run and converted together. The escapes are ASCII and go
    // straight to out, so run has to be flushed before each one to keep the order.
    auto flush = [&] {
        out += platform::Cp1251ToUtf8(run);
        run.clear();
    };
    // The unsigned type matters: as signed chars, the bytes from 0x80 up would be negative, pass
    // the test for control bytes and be escaped instead of converted.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            flush();
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else {
                char buf[8];
                // A line feed inside a name becomes \x0A, so a name can't break the line it stands
                // on.
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            }
        } else {
            run += static_cast<char>(c);
        }
    }
    flush();
    return out + "\"";
}

std::string Vec(const D3DXVECTOR3& v) {
    return Num(v.x) + " " + Num(v.y) + " " + Num(v.z);
}

std::string Matrix(const D3DXMATRIX& m) {
    std::string s = "matrix";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            s += " " + Num(m.m[r][c]);
    return s;
}

// Empty second and third names are left out; the compiler then leaves those fields as a new record
// has them.
std::string Names(const std::string& name, const std::string& second, const std::string& third) {
    std::string s = Quote(name);
    if (!second.empty()) s += " second " + Quote(second);
    if (!third.empty()) s += " third " + Quote(third);
    return s;
}

std::string Floats4(const CMColourF& c) {
    return Num(c[0]) + " " + Num(c[1]) + " " + Num(c[2]) + " " + Num(c[3]);
}

// The word is written even for an empty list.
std::string IndexList(const std::vector<uint32_t>& list) {
    std::string s = "indices";
    for (uint32_t i : list)
        s += " " + std::to_string(i);
    return s;
}

// The owner is given as kind and quoted name, such as object "door", and becomes the "for" option.
// An empty owner means a track of the file itself.
void DumpTrack(std::string& out, const CMAnimationTrackStruct& t, const std::string& owner) {
    out += "track " + Names(t.name, t.secondName, t.thirdName) + " frames " + Num(t.firstFrame) +
           " " + Num(t.lastFrame) + " value " + std::to_string(t.value);
    if (!owner.empty()) out += " for " + owner;
    out += "\n";
    // The weight is written as a percentage that converts back to the same float where one can be
    // found. Only the first weight is shown, and the compiler gives that value to all weights of a
    // key.
    for (const CMAnimationKey& k : t.keys)
        out += "  key word4 " + std::to_string(k.value4) + " weight " +
               Num(CMModelBuilder::PercentForWeight(k.weights[0])) + " word12 " +
               std::to_string(k.value12) + " " + Matrix(k.matrix) + " colour " + Floats4(k.colour) +
               " factor " + Num(k.factor) + "\n";
    out += "end\n";
}

void DumpRoot(std::string& out, const CMAnimationRootStruct& r, const std::string& owner) {
    out += "root " + Names(r.name, r.secondName, r.thirdName) + " values " +
           std::to_string(r.values[0]) + " " + std::to_string(r.values[1]);
    if (!owner.empty()) out += " for " + owner;
    out += "\n";
}

// The words for the file and the map name come from the caller, so one function serves all three
// map slots. The map name is written only when there is one.
void DumpMap(std::string& out, const char* file, const char* name,
             const std::optional<CMMapStruct>& m) {
    if (!m) return;
    out += std::string(" ") + file + " " + Quote(m->fileName);
    if (!m->mapName.empty()) out += std::string(" ") + name + " " + Quote(m->mapName);
}

} // namespace

std::string CMDumpText(const CMTreeClass& t, bool fileInfo) {
    std::string out;
    // Lines that start with '#' are comments to Tokens, so a dump with file information can still
    // be compiled.
    if (fileInfo)
        out += "# model " + Quote(t.fileName) + ": " + std::to_string(t.fileSize) + " bytes, " +
               std::to_string(t.strings.size()) + " strings\n";
    out += "scene " + Quote(t.sceneName) + " colour " + Hex(t.sceneColor) + "\n";
    for (const GeomObjStruct& o : t.geomObjects) {
        out += "object " + Names(o.name, o.secondName, o.thirdName) + " colour " + Hex(o.colour) +
               " vectors";
        for (const D3DXVECTOR3& v : o.vectors)
            out += " " + Vec(v);
        out += " " + Matrix(o.matrix) + "\n";
        for (const CMVertex& v : o.vertices)
            out += "  vertex " + Vec(v.position) + "  " + Vec(v.normal) + "  " + Num(v.u) + " " +
                   Num(v.v) + "\n";
        if (!o.indices.empty()) out += "  " + IndexList(o.indices) + "\n";
        for (const CMTexCoord& uv : o.texCoords2)
            out += "  uv " + Num(uv.u) + " " + Num(uv.v) + "\n";
        for (const CMMaterialStruct& m : o.materials) {
            out += "  material " + Quote(m.name);
            if (!m.secondName.empty()) out += " second " + Quote(m.secondName);
            out += " kind " + std::to_string(m.kind) + " colours " + Hex(m.colours[0]) + " " +
                   Hex(m.colours[1]) + " " + Hex(m.colours[2]);
            DumpMap(out, "map", "mapname", m.diffuseMap);
            DumpMap(out, "selfillum", "selfillumname", m.selfillumMap);
            DumpMap(out, "opacity", "opacityname", m.opacityMap);
            out += " " + IndexList(m.indices) + "\n";
        }
        // The object has to be closed before its root and track are written: both are statements
        // of their own, and inside the block they would be unknown object lines.
        out += "end\n";
        // Root and track follow their object at once. "for" picks the latest object of that name,
        // so two objects with the same name still get their own tracks back.
        const std::string owner = "object " + Quote(o.name);
        if (o.animationRoot) DumpRoot(out, *o.animationRoot, owner);
        if (o.animationTrack) DumpTrack(out, *o.animationTrack, owner);
    }
    for (const CMHelperStruct& h : t.helpers) {
        // Position and matrix are both written, since the position of a helper need not equal the
        // translation in its matrix.
        out += "helper " + Names(h.name, h.secondName, h.thirdName) + " " + Matrix(h.matrix) +
               " position " + Vec(h.position) + "\n";
        if (h.animationTrack) DumpTrack(out, *h.animationTrack, "helper " + Quote(h.name));
    }
    for (const CMLightStruct& l : t.lights) {
        out += "light " + Names(l.name, l.secondName, l.thirdName) + " at " + Vec(l.position) +
               " value " + std::to_string(l.value) + " colour " + Floats4(l.colour) + "\n";
        if (l.animationTrack) DumpTrack(out, *l.animationTrack, "light " + Quote(l.name));
    }
    for (const CMCameraStruct& c : t.cameras) {
        out += "camera " + Names(c.name, c.secondName, c.thirdName);
        if (!c.fourthName.empty()) out += " fourth " + Quote(c.fourthName);
        out += " values " + std::to_string(c.values[0]) + " " + std::to_string(c.values[1]) + " " +
               std::to_string(c.values[2]) + " values2";
        for (uint32_t v : c.values2)
            out += " " + std::to_string(v);
        out += " " + Matrix(c.matrix) + "\n";
        if (c.animationTrack) DumpTrack(out, *c.animationTrack, "camera " + Quote(c.name));
    }
    for (const BoundingSphereStruct& s : t.boundingSpheres)
        out += "bsphere " + Names(s.name, s.secondName, s.thirdName) + " " + Matrix(s.matrix) +
               " centre " + Vec(s.centre) + " radius " + Num(s.radius) + "\n";
    for (const CMShapeStruct& s : t.shapes) {
        out += "shape " + Names(s.name, s.secondName, s.thirdName);
        if (!s.fourthName.empty()) out += " fourth " + Quote(s.fourthName);
        out += " values";
        for (uint32_t v : s.values)
            out += " " + std::to_string(v);
        out += " " + Matrix(s.matrix) + "\n";
        for (const D3DXVECTOR3& p : s.points)
            out += "  point " + Vec(p) + "\n";
        out += "end\n";
    }
    if (t.animationRoot) DumpRoot(out, *t.animationRoot, "");
    for (const CMAnimationTrackStruct& k : t.animationTracks)
        DumpTrack(out, k, "");
    if (fileInfo) {
        // Given as comments only: CMCompileDescription has this list built again from the finished
        // model.
        out += "# universal helpers: " + std::to_string(t.universalHelpers.size()) + "\n";
        for (const CMUniversalHelperStruct& u : t.universalHelpers)
            out += "#   " + Quote(u.name) + " at " + Vec(u.position) + " radius " + Num(u.radius) +
                   "\n";
    }
    return out;
}

// --- Reading ----------------------------------------------------------------------

namespace {

// Thrown by the reading code with the bare message. The line number is added where it is caught.
struct Fault {
    std::string text;
};

// The quoted flag lets a name that looks like a keyword, such as "second", be told from the
// keyword itself.
struct Tok {
    std::string text;
    bool quoted = false;
};

// Splits a line into tokens; '#' outside quotes ends it.
std::vector<Tok> Tokens(const std::string& line) {
    std::vector<Tok> out;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        // A carriage return counts as space, so text with Windows line ends reads the same.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') break;
        Tok t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            std::string run;
            // Collects UTF-8 bytes until an \x escape or the closing quote, so that characters of
            // several bytes are converted whole.
            auto flush = [&] {
                t.text += platform::Utf8ToCp1251(run);
                run.clear();
            };
            bool closed = false;
            while (i < n) {
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    run += d;
                    continue;
                }
                if (i >= n) throw Fault{"a backslash ends the line"};
                const char e = line[i++];
                if (e == '"' || e == '\\') {
                    run += e;
                } else if (e == 'x' && i + 2 <= n) {
                    // Exactly two hexadecimal digits are needed. With one digit from_chars stops
                    // early and r.ptr falls short of the end.
                    unsigned v = 0;
                    auto r = std::from_chars(line.data() + i, line.data() + i + 2, v, 16);
                    if (r.ptr != line.data() + i + 2) throw Fault{"bad \\x escape"};
                    // The escaped byte is already in the engine's code page, so the text before it
                    // is converted first and the byte is then added untouched.
                    flush();
                    t.text += static_cast<char>(v);
                    i += 2;
                } else {
                    // An \x with fewer than two characters left on the line ends up here too.
                    throw Fault{std::string("unknown escape \\") + e};
                }
            }
            if (!closed) throw Fault{"a quoted name is not closed"};
            flush();
        } else {
            // An unquoted token runs to the next space or '#'. ASCII keywords and numbers come
            // through the conversion unchanged.
            const size_t start = i;
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                ++i;
            t.text = platform::Utf8ToCp1251(line.substr(start, i - start));
        }
        out.push_back(std::move(t));
    }
    return out;
}

// The tokens of one statement, read left to right.
class Args {
public:
    explicit Args(std::vector<Tok> toks) : t_(std::move(toks)) {}
    bool AtEnd() const { return i_ >= t_.size(); }
    // Accepts quoted and unquoted tokens alike. The reference stays valid for the life of the
    // object, since the token list doesn't change after construction.
    const std::string& Word() {
        if (AtEnd()) throw Fault{"a value is missing at the end of the line"};
        return t_[i_++].text;
    }
    // The next word when it is an unquoted keyword, else "".
    std::string Keyword() {
        if (AtEnd() || t_[i_].quoted) return "";
        return t_[i_].text;
    }
    void Skip() { ++i_; }
    std::string Name() { return Word(); }
    float Float() {
        const std::string& w = Word();
        float v = 0;
        auto r = std::from_chars(w.data(), w.data() + w.size(), v);
        // The whole token must be used up, so "1.5f" is refused, as is a value outside the range
        // of float such as 1e50.
        if (r.ec != std::errc() || r.ptr != w.data() + w.size())
            throw Fault{"not a number: \"" + w + "\""};
        return v;
    }
    // Lets a list of numbers stop at the next option word without taking it.
    bool NextIsNumber() const {
        if (AtEnd() || t_[i_].quoted) return false;
        const std::string& w = t_[i_].text;
        double v;
        auto r = std::from_chars(w.data(), w.data() + w.size(), v);
        return r.ec == std::errc() && r.ptr == w.data() + w.size();
    }
    // Takes decimal, or hexadecimal after 0x. The value is read into 64 bits so that 4294967296 is
    // seen as too large and not cut to 0; a minus sign is refused because from_chars doesn't take
    // one for unsigned types.
    uint32_t U32() {
        const std::string& w = Word();
        uint64_t v = 0;
        // The length test leaves a bare "0x" to the decimal path, where it fails at the 'x'.
        const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        const char* b = w.data() + (hex ? 2 : 0);
        auto r = std::from_chars(b, w.data() + w.size(), v, hex ? 16 : 10);
        if (r.ec != std::errc() || r.ptr != w.data() + w.size() ||
            v > std::numeric_limits<uint32_t>::max())
            throw Fault{"not a 32-bit whole number: \"" + w + "\""};
        return static_cast<uint32_t>(v);
    }
    D3DXVECTOR3 Vec() {
        // The initialisers run from left to right, and so do those in the braces below. As plain
        // function arguments the three reads would have no fixed order.
        const float x = Float(), y = Float();
        return {x, y, Float()};
    }
    CMColourF Floats4() {
        CMColourF c;
        for (float& f : c)
            f = Float();
        return c;
    }

private:
    std::vector<Tok> t_;
    size_t i_ = 0;
};

// Reads "at", "rot", "scale" and "matrix" into a matrix; false for any other word.
struct Placement {
    D3DXMATRIX m = CMIdentityMatrix();
    bool Take(const std::string& kw, Args& a) {
        D3DXMATRIX op;
        if (kw == "at") {
            a.Skip();
            const D3DXVECTOR3 v = a.Vec();
            D3DXMatrixTranslation(&op, v.x, v.y, v.z);
        } else if (kw == "rot") {
            a.Skip();
            const std::string axis = a.Word();
            // The angle is written in degrees: 90 becomes about 1.5708 radians.
            const float rad = static_cast<float>(a.Float() * 3.14159265358979323846 / 180.0);
            if (axis == "x")
                D3DXMatrixRotationX(&op, rad);
            else if (axis == "y")
                D3DXMatrixRotationY(&op, rad);
            else if (axis == "z")
                D3DXMatrixRotationZ(&op, rad);
            else
                throw Fault{"rot takes the axis x, y or z"};
        } else if (kw == "scale") {
            a.Skip();
            const float s = a.Float();
            D3DXMatrixScaling(&op, s, s, s);
        } else if (kw == "matrix") {
            a.Skip();
            // A full matrix replaces what earlier options built up, and options after it are
            // applied on top. The fourth column stays that of the identity matrix.
            m = CMIdentityMatrix();
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    m.m[r][c] = a.Float();
            return true;
        } else {
            return false;
        }
        D3DXMatrixMultiply(&m, &m, &op);
        return true;
    }
    D3DXVECTOR3 Translation() const { return {m._41, m._42, m._43}; }
};

// Reads the options of a statement: `take` handles its own keywords and
// returns false for words it does not know.
void Options(Args& a, const std::function<bool(const std::string&)>& take) {
    while (!a.AtEnd()) {
        const std::string kw = a.Keyword();
        // The end of the line is already ruled out, so an empty keyword here points to a quoted
        // name where an option should stand.
        if (kw.empty()) throw Fault{"unexpected \"" + a.Word() + "\""};
        if (!take(kw)) throw Fault{"unexpected \"" + kw + "\""};
    }
}

constexpr float kPi = 3.14159265358979323846f;

// Works line by line and keeps the open block between lines. A block statement adds its record to
// the model at once and the lines after it fill that record; "end" completes it. Nothing is undone
// on a fault, so the caller has to clear the model.
class Compiler {
public:
    explicit Compiler(CMTreeClass& out) : t_(out) {}

    void Run(const std::string& text) {
        size_t start = 0;
        int number = 0;
        // The test is <= so that the last line is handled even when it is empty. Text that ends in
        // a line feed gives one more line without tokens, which is skipped.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            ++number;
            line_ = number;
            std::vector<Tok> toks = Tokens(text.substr(start, end - start));
            if (!toks.empty()) Statement(std::move(toks));
            if (end == text.size()) break;
            start = end + 1;
        }
        if (block_ != Block::None) {
            // Points the message at the line that opened the block, not at the end of the text.
            line_ = blockLine_;
            throw Fault{"this block has no \"end\""};
        }
    }

    int Line() const { return line_; }

private:
    enum class Block { None, Object, Shape, Track };

    void Statement(std::vector<Tok> toks) {
        const bool quoted = toks[0].quoted;
        // A copy, because the token list is moved into Args on the next line.
        const std::string word = toks[0].text;
        Args a(std::move(toks));
        a.Skip();
        if (quoted) throw Fault{"a statement cannot start with a quoted name"};
        // Inside a block its own handler sees the lines, so a second "object" before "end" is an
        // error and not a nested object.
        switch (block_) {
        case Block::Object:
            return ObjectLine(word, a);
        case Block::Shape:
            return ShapeLine(word, a);
        case Block::Track:
            return TrackLine(word, a);
        case Block::None:
            break;
        }
        if (word == "scene") return SceneStatement(a);
        if (word == "object") return ObjectStatement(a);
        if (word == "helper") return HelperStatement(a);
        if (word == "light") return LightStatement(a);
        if (word == "camera") return CameraStatement(a);
        if (word == "bsphere") return SphereStatement(a);
        if (word == "shape") return ShapeStatement(a);
        if (word == "track") return TrackStatement(a);
        if (word == "root") return RootStatement(a);
        if (word == "end") throw Fault{"\"end\" outside a block"};
        throw Fault{"unknown statement \"" + word + "\""};
    }

    // Takes nothing when it returns false, so a caller can go on to try its other keywords with
    // the same word.
    bool TakeNames(const std::string& kw, Args& a, std::string& second, std::string& third) {
        if (kw == "second") {
            a.Skip();
            second = a.Name();
            return true;
        }
        if (kw == "third") {
            a.Skip();
            third = a.Name();
            return true;
        }
        return false;
    }

    // A later scene line replaces the name, but changes the colour only if it gives one.
    void SceneStatement(Args& a) {
        t_.sceneName = a.Name();
        Options(a, [&](const std::string& kw) {
            if (kw != "colour") return false;
            a.Skip();
            t_.sceneColor = a.U32();
            return true;
        });
    }

    // --- Objects ---

    void ObjectStatement(Args& a) {
        GeomObjStruct o;
        o.name = a.Name();
        Placement p;
        // Cleared before the options are read, because "uv2" and "vectors" set flags in it.
        // Materials left from the previous object would otherwise be applied to this one.
        object_ = {};
        Options(a, [&](const std::string& kw) {
            if (TakeNames(kw, a, o.secondName, o.thirdName) || p.Take(kw, a)) return true;
            // Skipping before the word is known does no harm: a false return makes Options throw,
            // and it reports its own copy of the word.
            a.Skip();
            if (kw == "colour")
                o.colour = a.U32();
            else if (kw == "uv2")
                object_.uv2 = true;
            else if (kw == "vectors") {
                for (D3DXVECTOR3& v : o.vectors)
                    v = a.Vec();
                object_.vectors = true;
            } else
                return false;
            return true;
        });
        // The matrix is final before the lines of the block arrive, and AddVertex relies on it for
        // boxes and spheres.
        o.matrix = p.m;
        t_.geomObjects.push_back(std::move(o));
        block_ = Block::Object;
        blockLine_ = line_;
    }

    // How a material gets its indices, kept until "end" because index, box and sphere lines may
    // still follow the material line. With all set it takes the whole object, with a count the
    // given range of triangles, and otherwise it keeps the indices it listed itself.
    struct PendingMaterial {
        size_t index;
        bool all;
        uint32_t first, count;
        int line;
    };
    struct ObjectState {
        bool uv2 = false, vectors = false;
        std::vector<PendingMaterial> materials;
    };

    // Positions and normals are stored already moved by the object's matrix. The normal ignores
    // the translation and is brought back to length 1, since a scale would change it. Vertices
    // from "vertex" lines don't pass through here and are stored as written.
    void AddVertex(GeomObjStruct& o, D3DXVECTOR3 pos, D3DXVECTOR3 normal, float u, float v) {
        D3DXVec3TransformCoord(&pos, &pos, &o.matrix);
        D3DXVec3TransformNormal(&normal, &normal, &o.matrix);
        D3DXVec3Normalize(&normal, &normal);
        o.vertices.push_back({pos, normal, u, v});
    }

    // Six faces with four vertices each, not eight shared corners, because each face needs its own
    // normal and texture coordinates. One box adds 24 vertices and 36 indices.
    void Box(GeomObjStruct& o, float sx, float sy, float sz) {
        const D3DXVECTOR3 h{sx / 2, sy / 2, sz / 2};
        // Each face: its normal and two axes spanning it, corners counter-clockwise
        // seen from outside.
        struct Face {
            D3DXVECTOR3 n, a, b;
        };
        const Face faces[6] = {
            {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
            {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
            {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        };
        auto scale = [&](D3DXVECTOR3 v) { return D3DXVECTOR3{v.x * h.x, v.y * h.y, v.z * h.z}; };
        for (const Face& f : faces) {
            // Taken before the corners are added, so the indices are right when the object already
            // holds other geometry.
            const uint32_t base = static_cast<uint32_t>(o.vertices.size());
            const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            // For box 2 4 6 the first corner of the +x face is (1, -1, -1) times the half sizes 1,
            // 2, 3, that is (1, -2, -3), with texture coordinates 0, 1.
            for (int i = 0; i < 4; ++i)
                AddVertex(o, scale(f.n + f.a * su[i] + f.b * sv[i]), f.n, (su[i] + 1) / 2,
                          (1 - sv[i]) / 2);
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                o.indices.push_back(base + i);
        }
    }

    // A grid of rings from the +z pole to the -z pole, with segments around the axis. The defaults
    // of 16 segments and 8 rings give 17 * 9 = 153 vertices and 224 triangles.
    void Sphere(GeomObjStruct& o, float r, uint32_t segments, uint32_t rings) {
        if (segments < 3 || rings < 2 || segments > 1024 || rings > 1024)
            throw Fault{"a sphere needs 3 to 1024 segments and 2 to 1024 rings"};
        const uint32_t base = static_cast<uint32_t>(o.vertices.size());
        for (uint32_t j = 0; j <= rings; ++j) {
            const float theta = kPi * static_cast<float>(j) / static_cast<float>(rings);
            // The column i == segments lies on the column i == 0 but has u = 1, so the texture
            // runs to its edge and doesn't fold back within the last segment.
            for (uint32_t i = 0; i <= segments; ++i) {
                const float phi = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
                const D3DXVECTOR3 n{std::sin(theta) * std::cos(phi),
                                    std::sin(theta) * std::sin(phi), std::cos(theta)};
                AddVertex(o, n * r, n, static_cast<float>(i) / static_cast<float>(segments),
                          static_cast<float>(j) / static_cast<float>(rings));
            }
        }
        const uint32_t row = segments + 1;
        for (uint32_t j = 0; j < rings; ++j)
            for (uint32_t i = 0; i < segments; ++i) {
                // The corners of one grid cell: a and b on ring j, c and d below them on the next
                // ring.
                const uint32_t a = base + j * row + i, b = a + 1, c = a + row, d = c + 1;
                // At the first ring a and b are both the pole, so this triangle would have no
                // area. The test below leaves out the matching one at the other pole, where c and
                // d coincide.
                if (j != 0)
                    for (uint32_t k : {a, c, b})
                        o.indices.push_back(k);
                if (j != rings - 1)
                    for (uint32_t k : {b, c, d})
                        o.indices.push_back(k);
            }
    }

    void ObjectLine(const std::string& word, Args& a) {
        // No other object can be added while the block is open, so the last one is the object
        // being filled.
        GeomObjStruct& o = t_.geomObjects.back();
        if (word == "end") {
            if (!a.AtEnd()) throw Fault{"\"end\" takes nothing"};
            return EndObject(o);
        }
        if (word == "box") {
            const float x = a.Float(), y = a.Float(), z = a.Float();
            Box(o, x, y, z);
        } else if (word == "sphere") {
            const float r = a.Float();
            uint32_t seg = 16, rings = 8;
            // Segments and rings are given together or not at all, since both are read once
            // anything follows the radius.
            if (!a.AtEnd()) {
                seg = a.U32();
                rings = a.U32();
            }
            Sphere(o, r, seg, rings);
        } else if (word == "vertex") {
            CMVertex v;
            v.position = a.Vec();
            v.normal = a.Vec();
            v.u = a.Float();
            v.v = a.Float();
            o.vertices.push_back(v);
        } else if (word == "indices") {
            while (!a.AtEnd())
                o.indices.push_back(a.U32());
        } else if (word == "uv") {
            const float u = a.Float();
            o.texCoords2.push_back({u, a.Float()});
        } else if (word == "material") {
            // Returns past the check below because Options already reads the line to its end.
            return MaterialLine(o, a);
        } else {
            throw Fault{"unknown object line \"" + word + "\""};
        }
        if (!a.AtEnd()) throw Fault{"unexpected \"" + a.Word() + "\""};
    }

    void MaterialLine(GeomObjStruct& o, Args& a) {
        CMMaterialStruct m;
        m.name = a.Name();
        PendingMaterial p{o.materials.size(), true, 0, 0, line_};
        // Creates the map on first mention, so its file and its map name can come in either order.
        auto map = [&](std::optional<CMMapStruct>& s) -> CMMapStruct& {
            if (!s) s = CMMapStruct{};
            return *s;
        };
        Options(a, [&](const std::string& kw) {
            a.Skip();
            if (kw == "second")
                m.secondName = a.Name();
            else if (kw == "kind")
                m.kind = a.U32();
            else if (kw == "colours")
                for (uint32_t& c : m.colours)
                    c = a.U32();
            else if (kw == "map")
                map(m.diffuseMap).fileName = a.Name();
            else if (kw == "mapname")
                map(m.diffuseMap).mapName = a.Name();
            else if (kw == "selfillum")
                map(m.selfillumMap).fileName = a.Name();
            else if (kw == "selfillumname")
                map(m.selfillumMap).mapName = a.Name();
            else if (kw == "opacity")
                map(m.opacityMap).fileName = a.Name();
            else if (kw == "opacityname")
                map(m.opacityMap).mapName = a.Name();
            else if (kw == "faces") {
                p.all = false;
                p.first = a.U32();
                p.count = a.U32();
            } else if (kw == "indices") {
                p.all = false;
                // Stops at the first word that is not a number, so more options may follow the
                // list. The indices count the object's vertices and are checked in EndObject.
                while (a.NextIsNumber())
                    m.indices.push_back(a.U32());
            } else
                return false;
            return true;
        });
        // Catches a map that was given a map name but no file.
        for (auto* s : {&m.diffuseMap, &m.selfillumMap, &m.opacityMap})
            if (*s && (*s)->fileName.empty())
                throw Fault{"a map needs its file (map, selfillum or opacity)"};
        o.materials.push_back(std::move(m));
        object_.materials.push_back(p);
    }

    // Resolves what had to wait for the whole object, then checks it. Materials get their indices
    // first and the counts are set next, because the checks compare with vertexCount. A fault here
    // carries the line of "end", so the messages name the object or the material.
    void EndObject(GeomObjStruct& o) {
        const uint32_t triangles = static_cast<uint32_t>(o.indices.size() / 3);
        for (const PendingMaterial& p : object_.materials) {
            CMMaterialStruct& m = o.materials[p.index];
            if (p.all) {
                m.indices = o.indices;
            } else if (p.count) {
                // Added in 64 bits, so a huge first value can't wrap round and pass the test.
                if (static_cast<uint64_t>(p.first) + p.count > triangles)
                    throw Fault{"material \"" + m.name + "\": faces beyond the object's " +
                                std::to_string(triangles) + " triangles"};
                // "faces 2 4" copies indices 6 up to but not including 18: four triangles,
                // starting with the third.
                m.indices.assign(o.indices.begin() + 3 * p.first,
                                 o.indices.begin() + 3 * (p.first + p.count));
            }
            if (m.indices.empty())
                throw Fault{"material \"" + m.name + "\" has no triangles (it would be dropped)"};
            m.indexCount = static_cast<uint32_t>(m.indices.size());
        }
        // Copies the first texture set into the second, but only when no "uv" line gave one.
        if (object_.uv2 && o.texCoords2.empty())
            for (const CMVertex& v : o.vertices)
                o.texCoords2.push_back({v.u, v.v});
        o.vertexCount = static_cast<uint32_t>(o.vertices.size());
        o.indexCount = static_cast<uint32_t>(o.indices.size());
        auto check = [&](const std::vector<uint32_t>& list, const std::string& what) {
            if (list.size() % 3) throw Fault{what + ": the indices are not whole triangles"};
            for (uint32_t i : list)
                if (i >= o.vertexCount)
                    throw Fault{what + ": index " + std::to_string(i) + " beyond " +
                                std::to_string(o.vertexCount) + " vertices"};
        };
        check(o.indices, "object \"" + o.name + "\"");
        for (const CMMaterialStruct& m : o.materials)
            check(m.indices, "material \"" + m.name + "\"");
        // More pairs than vertices are accepted; fewer would leave vertices without a second
        // coordinate.
        if (!o.texCoords2.empty() && o.texCoords2.size() < o.vertexCount)
            throw Fault{"object \"" + o.name + "\": fewer uv pairs than vertices"};
        // Without a "vectors" option they are worked out: 1 and 2 are the lowest and highest
        // corner of the box around the vertices, 3 is the translation of the matrix, and 0 and 4
        // stay zero. An object without vertices keeps 1 and 2 at zero too.
        if (!object_.vectors) {
            for (D3DXVECTOR3& v : o.vectors)
                v = {0, 0, 0};
            if (!o.vertices.empty()) {
                D3DXVECTOR3 lo = o.vertices[0].position, hi = lo;
                for (const CMVertex& v : o.vertices) {
                    lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
                          std::min(lo.z, v.position.z)};
                    hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
                          std::max(hi.z, v.position.z)};
                }
                o.vectors[1] = lo;
                o.vectors[2] = hi;
            }
            o.vectors[3] = {o.matrix._41, o.matrix._42, o.matrix._43};
        }
        block_ = Block::None;
    }

    // --- Helpers, lights, cameras, spheres ---

    void HelperStatement(Args& a) {
        CMHelperStruct h;
        h.name = a.Name();
        Placement p;
        bool position = false;
        Options(a, [&](const std::string& kw) {
            if (TakeNames(kw, a, h.secondName, h.thirdName) || p.Take(kw, a)) return true;
            if (kw != "position") return false;
            a.Skip();
            h.position = a.Vec();
            position = true;
            return true;
        });
        h.matrix = p.m;
        // Decided after the options are read, so their order doesn't matter. "at 1 2 3" alone sets
        // both the matrix and the position.
        if (!position) h.position = p.Translation();
        t_.helpers.push_back(std::move(h));
    }

    void LightStatement(Args& a) {
        CMLightStruct l;
        l.name = a.Name();
        // A light without a colour option is white with a fourth component of 1.
        l.colour = {1, 1, 1, 1};
        Options(a, [&](const std::string& kw) {
            if (TakeNames(kw, a, l.secondName, l.thirdName)) return true;
            a.Skip();
            // Here "at" is a plain position and not a placement step, so "rot", "scale" and
            // "matrix" are refused for lights.
            if (kw == "at")
                l.position = a.Vec();
            else if (kw == "value")
                l.value = a.U32();
            else if (kw == "colour")
                l.colour = a.Floats4();
            else
                return false;
            return true;
        });
        t_.lights.push_back(std::move(l));
    }

    void CameraStatement(Args& a) {
        CMCameraStruct c;
        c.name = a.Name();
        Placement p;
        Options(a, [&](const std::string& kw) {
            if (TakeNames(kw, a, c.secondName, c.thirdName) || p.Take(kw, a)) return true;
            a.Skip();
            if (kw == "fourth")
                c.fourthName = a.Name();
            else if (kw == "values")
                for (uint32_t& v : c.values)
                    v = a.U32();
            else if (kw == "values2")
                for (uint32_t& v : c.values2)
                    v = a.U32();
            else
                return false;
            return true;
        });
        c.matrix = p.m;
        t_.cameras.push_back(std::move(c));
    }

    void SphereStatement(Args& a) {
        BoundingSphereStruct s;
        s.name = a.Name();
        Placement p;
        bool centre = false, radius = false;
        Options(a, [&](const std::string& kw) {
            if (TakeNames(kw, a, s.secondName, s.thirdName) || p.Take(kw, a)) return true;
            a.Skip();
            if (kw == "centre") {
                s.centre = a.Vec();
                centre = true;
            } else if (kw == "radius") {
                s.radius = a.Float();
                radius = true;
            } else
                return false;
            return true;
        });
        if (!radius) throw Fault{"bsphere needs its radius"};
        // Matrix and radius are kept apart: a "scale" option changes the matrix but not the
        // radius.
        s.matrix = p.m;
        // A sphere without its own centre gets the translation of its placement.
        if (!centre) s.centre = p.Translation();
        t_.boundingSpheres.push_back(std::move(s));
    }

    // --- Shapes ---

    void ShapeStatement(Args& a) {
        CMShapeStruct s;
        s.name = a.Name();
        Placement p;
        Options(a, [&](const std::string& kw) {
            if (TakeNames(kw, a, s.secondName, s.thirdName) || p.Take(kw, a)) return true;
            a.Skip();
            if (kw == "fourth")
                s.fourthName = a.Name();
            else if (kw == "values")
                for (uint32_t& v : s.values)
                    v = a.U32();
            else
                return false;
            return true;
        });
        s.matrix = p.m;
        t_.shapes.push_back(std::move(s));
        block_ = Block::Shape;
        blockLine_ = line_;
    }

    // The points are stored as written and the shape's matrix is kept beside them, unlike boxes
    // and spheres, whose vertices are transformed on entry.
    void ShapeLine(const std::string& word, Args& a) {
        CMShapeStruct& s = t_.shapes.back();
        if (word == "end") {
            s.pointCount = static_cast<uint32_t>(s.points.size());
            block_ = Block::None;
        } else if (word == "point") {
            s.points.push_back(a.Vec());
        } else if (word == "circle") {
            const uint32_t n = a.U32();
            const float r = a.Float();
            if (n == 0 || n > 100000) throw Fault{"circle takes 1 to 100000 points"};
            // The circle lies in the plane z = 0 and its first point is not repeated at the end.
            // "circle 4 2" gives, up to rounding, (2, 0, 0), (0, 2, 0), (-2, 0, 0) and (0, -2, 0).
            for (uint32_t i = 0; i < n; ++i) {
                const float phi = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
                s.points.push_back({r * std::cos(phi), r * std::sin(phi), 0});
            }
        } else {
            throw Fault{"unknown shape line \"" + word + "\""};
        }
        if (!a.AtEnd()) throw Fault{"unexpected \"" + a.Word() + "\""};
    }

    // --- Tracks and roots ---

    // The latest record of that kind and name, for "for".
    template <class T>
    T& Latest(std::vector<T>& list, const std::string& kind, const std::string& name) {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->name == name) return *it;
        throw Fault{"no " + kind + " named \"" + name + "\" before this line"};
    }

    void TrackStatement(Args& a) {
        // Held by pointer because that is how an owner keeps its track. A track of the file goes
        // into a list by value and is moved out of the pointer.
        auto t = std::make_unique<CMAnimationTrackStruct>();
        t->name = a.Name();
        std::string kind, owner;
        Options(a, [&](const std::string& kw) {
            if (TakeNames(kw, a, t->secondName, t->thirdName)) return true;
            a.Skip();
            if (kw == "frames") {
                t->firstFrame = a.Float();
                t->lastFrame = a.Float();
            } else if (kw == "value")
                t->value = a.U32();
            else if (kw == "for") {
                kind = a.Word();
                owner = a.Name();
            } else
                return false;
            return true;
        });
        std::unique_ptr<CMAnimationTrackStruct>* slot = nullptr;
        if (kind.empty()) {
            t_.animationTracks.push_back(std::move(*t));
            // A pointer into the vector is enough, because no other track can be added until "end"
            // closes this block.
            track_ = &t_.animationTracks.back();
        } else if (kind == "object") {
            slot = &Latest(t_.geomObjects, kind, owner).animationTrack;
        } else if (kind == "helper") {
            slot = &Latest(t_.helpers, kind, owner).animationTrack;
        } else if (kind == "light") {
            slot = &Latest(t_.lights, kind, owner).animationTrack;
        } else if (kind == "camera") {
            slot = &Latest(t_.cameras, kind, owner).animationTrack;
        } else {
            throw Fault{"a track is for an object, helper, light or camera"};
        }
        // Replaces a track that the owner already had.
        if (slot) {
            *slot = std::move(t);
            track_ = slot->get();
        }
        block_ = Block::Track;
        blockLine_ = line_;
    }

    void TrackLine(const std::string& word, Args& a) {
        if (word == "end") {
            if (!a.AtEnd()) throw Fault{"\"end\" takes nothing"};
            track_->keyCount = static_cast<uint32_t>(track_->keys.size());
            block_ = Block::None;
            return;
        }
        if (word != "key") throw Fault{"unknown track line \"" + word + "\""};
        CMAnimationKey k;
        k.colour = {1, 1, 1, 1};
        // Made anew for each key, so a key without placement options gets the identity matrix and
        // not that of the key before.
        Placement p;
        Options(a, [&](const std::string& kw) {
            if (p.Take(kw, a)) return true;
            a.Skip();
            if (kw == "word4")
                k.value4 = a.U32();
            else if (kw == "word12")
                k.value12 = a.U32();
            else if (kw == "weight") {
                // Percentage to fraction, 50 to 0.5, with the same arithmetic that
                // PercentForWeight searches against, so weights in a dump come back as they were.
                const float w = static_cast<float>(static_cast<long double>(a.Float()) * 0.01L);
                for (float& x : k.weights)
                    x = w;
            } else if (kw == "colour")
                k.colour = a.Floats4();
            else if (kw == "factor")
                k.factor = a.Float();
            else
                return false;
            return true;
        });
        k.matrix = p.m;
        track_->keys.push_back(k);
    }

    void RootStatement(Args& a) {
        auto r = std::make_unique<CMAnimationRootStruct>();
        r->name = a.Name();
        std::string kind, owner;
        Options(a, [&](const std::string& kw) {
            if (TakeNames(kw, a, r->secondName, r->thirdName)) return true;
            a.Skip();
            if (kw == "values") {
                r->values[0] = a.U32();
                r->values[1] = a.U32();
            } else if (kw == "for") {
                kind = a.Word();
                owner = a.Name();
            } else
                return false;
            return true;
        });
        // Without "for" the root belongs to the file, and a later one replaces it. Only objects
        // can own a root besides the file.
        if (kind.empty())
            t_.animationRoot = std::move(r);
        else if (kind == "object")
            Latest(t_.geomObjects, kind, owner).animationRoot = std::move(r);
        else
            throw Fault{"a root is for an object"};
    }

    // The caller's model, filled in place, so a fault leaves it half built until
    // CMCompileDescription frees it.
    CMTreeClass& t_;
    int line_ = 0;
    Block block_ = Block::None;
    int blockLine_ = 0;
    ObjectState object_;
    // The track that "key" lines go to, set by TrackStatement and used while the Track block is
    // open.
    CMAnimationTrackStruct* track_ = nullptr;
};

} // namespace

// Empties the model before it starts and again after a fault, so a false return never leaves a
// partial model behind. The error text is set only on failure.
bool CMCompileDescription(const std::string& text, CMTreeClass& out, std::string& error) {
    out.Free();
    // Made outside the try block so that the handler can still ask for the line it stopped at.
    Compiler c(out);
    try {
        c.Run(text);
    } catch (const Fault& f) {
        error = "line " + std::to_string(c.Line()) + ": " + f.text;
        out.Free();
        return false;
    }
    // Runs last because it needs the finished model; the text itself has no statement for
    // universal helpers.
    out.BuildUniversalHelpers();
    return true;
}

// On failure bytes stays as the caller passed it and error holds the message.
bool CMBuildFromDescription(const std::string& text, std::string& bytes, std::string& error) {
    CMTreeClass model;
    if (!CMCompileDescription(text, model, error)) return false;
    CMModelBuilder b;
    b.Model(model);
    bytes = b.Bytes();
    return true;
}
