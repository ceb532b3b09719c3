/*
 * Reads text effect descriptions and plays them back through the ID3DXEffect interface.
 * D3DXCreateEffectFromFileA loads the file, CreateEffectFromText has it parsed into a Description,
 * and an Effect takes that over for its lifetime. A draw goes SetTechnique, Begin, BeginPass,
 * CommitChanges, EndPass, End; two flags enforce the nesting from Begin to End. Values set on
 * parameters stay inside the effect until CommitChanges hands the program and the values it reads
 * to the device, and EndPass takes that program away again.
 */
#include "platform/d3dx9/D3DXEffect.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "platform/d3d9/D3D9Headless.h"
#include "platform/d3dx9/D3DXTex.h"
#include "platform/win/Files.h"

namespace {

// A description longer than this is not an effect file.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr uint32_t kMaxElements = 64;
constexpr uint32_t kStages = 8;

// One declared parameter with its current value. Float types use the value vector and textures use
// the reference, with type deciding which of the two counts.
struct Parameter {
    std::string name;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    uint32_t columns = 1;  // floats per element
    uint32_t elements = 0; // 0: one value
    std::vector<float> value;
    D3DRef<IDirect3DBaseTexture9> texture;

    // A float2[13] holds 2 * 13 = 26 floats, or 104 bytes; a plain float3 has elements 0 and
    // counts as one element of 3 floats.
    uint32_t Floats() const { return columns * (elements ? elements : 1); }
    uint32_t Bytes() const { return type == D3DXPT_FLOAT ? Floats() * 4 : 0; }
};

// The entries of reads are positions in Description::params. They stay valid because parameters
// are only ever appended while parsing and the list does not change afterwards.
struct Technique {
    std::string name;
    std::vector<uint32_t> stages;
    std::vector<size_t> reads; // parameter indices
    std::string program;
};

struct Description {
    std::vector<Parameter> params;
    std::vector<Technique> techniques;
};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// The whole word must be a decimal number. An empty word, a sign, trailing characters or a value
// beyond 32 bits all fail.
bool ParseCount(const std::string& s, uint32_t& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e;
}

// Fills in type, columns and elements, and leaves the value storage to the caller. On false the
// parameter may be half filled, so it must be thrown away.
bool ParseType(const std::string& t, Parameter& p) {
    if (t == "texture") {
        p.type = D3DXPT_TEXTURE;
        // With no columns, Floats() comes to 0 for a texture.
        p.columns = 0;
        return true;
    }
    std::string base = t;
    const size_t open = t.find('[');
    if (open != std::string::npos) {
        if (t.back() != ']') return false;
        base = t.substr(0, open);
        // For "float2[13]" open is 6 and the size is 10, so two characters from position 7 are
        // read: "13". Empty brackets leave an empty string, which ParseCount refuses.
        if (!ParseCount(t.substr(open + 1, t.size() - open - 2), p.elements)) return false;
        if (p.elements == 0 || p.elements > kMaxElements) return false;
    }
    if (base == "float")
        p.columns = 1;
    else if (base.size() == 6 && base.compare(0, 5, "float") == 0 && base[5] >= '2' &&
             base[5] <= '4')
        p.columns = uint32_t(base[5] - '0');
    else
        return false;
    p.type = D3DXPT_FLOAT;
    return true;
}

// Reads the description; false with "<name>(<line>): <what>" in `error`.
bool Parse(const std::string& text, const std::string& name, Description& d, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    // The technique being read, or null between techniques. It points into d.techniques, which is
    // safe because that vector grows only while this is null.
    Technique* tech = nullptr;
    bool inProgram = false;
    // Returns false so that callers can report and leave in one statement. The message is never
    // empty, and CreateEffectFromText depends on that to notice a failure.
    auto fail = [&](const std::string& what) {
        error = name + "(" + std::to_string(n) + "): " + what;
        return false;
    };
    // Gives the index, or -1 when the name has not been declared so far, which is why a technique
    // can only read parameters that come before it.
    auto findParam = [&](const std::string& p) -> long {
        for (size_t i = 0; i < d.params.size(); ++i)
            if (d.params[i].name == p) return long(i);
        return -1;
    };
    while (std::getline(in, line)) {
        ++n;
        // getline leaves the carriage return of a CRLF file at the end of the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Handled ahead of the comment test below, so GLSL lines that start with '#', such as
        // "#version", stay in the program. Only a line holding nothing but "endglsl" ends it.
        if (inProgram) {
            const std::vector<std::string> w = Words(line);
            if (w.size() == 1 && w[0] == "endglsl")
                inProgram = false;
            else
                tech->program += line + "\n";
            continue;
        }
        const std::vector<std::string> w = Words(line);
        // Words never yields an empty word, so w[0][0] exists once the list is known not to be
        // empty.
        if (w.empty() || w[0][0] == '#') continue;
        const std::string& key = w[0];
        if (!tech) {
            if (key == "parameter") {
                if (w.size() != 3) return fail("parameter needs a name and a type");
                if (findParam(w[1]) >= 0) return fail("parameter " + w[1] + " declared twice");
                Parameter p;
                p.name = w[1];
                if (!ParseType(w[2], p)) return fail("unknown type " + w[2]);
                // Values start at zero at their full size, so SetValue and GetValue can copy
                // without resizing. The comparison multiplies the size by 0 for a texture.
                p.value.assign(p.Floats() * (p.type == D3DXPT_FLOAT), 0.0f);
                d.params.push_back(std::move(p));
            } else if (key == "technique") {
                if (w.size() != 2) return fail("technique needs a name");
                for (const Technique& t : d.techniques)
                    if (t.name == w[1]) return fail("technique " + w[1] + " declared twice");
                d.techniques.push_back({w[1], {}, {}, {}});
                tech = &d.techniques.back();
            } else {
                return fail("unknown keyword " + key);
            }
            continue;
        }
        if (key == "stages") {
            for (size_t i = 1; i < w.size(); ++i) {
                uint32_t s = 0;
                if (!ParseCount(w[i], s) || s >= kStages) return fail("bad stage " + w[i]);
                tech->stages.push_back(s);
            }
        } else if (key == "reads") {
            for (size_t i = 1; i < w.size(); ++i) {
                const long p = findParam(w[i]);
                if (p < 0) return fail("unknown parameter " + w[i]);
                tech->reads.push_back(size_t(p));
            }
        } else if (key == "glsl") {
            if (w.size() != 1) return fail("glsl stands alone on its line");
            // An empty program text doubles as the sign that none has been read yet; even a blank
            // line between glsl and endglsl adds a newline and counts as a program.
            if (!tech->program.empty()) return fail("a second program in " + tech->name);
            inProgram = true;
        } else if (key == "end") {
            if (tech->program.empty()) return fail("technique " + tech->name + " has no program");
            // Back to the outer level, where parameter and technique are the accepted keywords.
            tech = nullptr;
        } else {
            return fail("unknown keyword " + key);
        }
    }
    // Checked before tech, which is still set inside a program too; the other order would report
    // the missing "end" instead. Errors found here carry the number of the last line.
    if (inProgram) return fail("glsl without endglsl");
    if (tech) return fail("technique " + tech->name + " without end");
    if (d.techniques.empty()) return fail("no technique");
    return true;
}

// Nine significant digits are enough to tell any two floats apart, so the log shows exact values:
// 0.1f prints as 0.100000001.
std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Names an object in the log by its id, since a pointer value would differ from run to run.
std::string Ref(const ID3D9Unknown* p) {
    return p ? "#" + std::to_string(p->UniqueId()) : "null";
}

// Most calls follow one pattern: form the argument text, let Pending supply a failure, check the
// state or arguments, act, and finish through Log. A pending failure therefore comes before
// validation and leaves the effect unchanged. GetParameterDesc and GetValue use neither helper.
class Effect final : public ID3DXEffect {
public:
    Effect(IDirect3DDevice9* device, Description d) : device_(device), d_(std::move(d)) {}

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is kept in a local because the object may be gone by the time it is returned.
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT SetTechnique(const char* name) override {
        const std::string n = name ? name : "";
        if (HRESULT hr = Pending("Effect.SetTechnique")) return Log("SetTechnique", n, hr);
        for (size_t i = 0; i < d_.techniques.size(); ++i)
            if (d_.techniques[i].name == n) {
                tech_ = long(i);
                return Log("SetTechnique", n, D3D_OK);
            }
        return Log("SetTechnique", n, D3DERR_INVALIDCALL);
    }
    HRESULT Begin(uint32_t* passes, uint32_t flags) override {
        const std::string a = "0x" + Hex(flags);
        if (HRESULT hr = Pending("Effect.Begin")) return Log("Begin", a, hr);
        // Refuses a Begin without a technique, so the later calls of the sequence can index
        // techniques with tech_ unchecked.
        if (tech_ < 0 || begun_) return Log("Begin", a, D3DERR_INVALIDCALL);
        begun_ = true;
        if (passes) *passes = 1;
        return Log("Begin", a, D3D_OK);
    }
    HRESULT BeginPass(uint32_t pass) override {
        const std::string a = std::to_string(pass);
        if (HRESULT hr = Pending("Effect.BeginPass")) return Log("BeginPass", a, hr);
        if (!begun_ || inPass_ || pass != 0) return Log("BeginPass", a, D3DERR_INVALIDCALL);
        inPass_ = true;
        return Log("BeginPass", a, D3D_OK);
    }
    HRESULT CommitChanges() override {
        std::string a = tech_ >= 0 ? d_.techniques[size_t(tech_)].name : "";
        if (HRESULT hr = Pending("Effect.CommitChanges")) return Log("CommitChanges", a, hr);
        // Being inside a pass implies that a technique was chosen: inPass_ needs begun_, which
        // needs tech_ to be set, and nothing sets tech_ back to -1.
        if (!inPass_) return Log("CommitChanges", a, D3DERR_INVALIDCALL);
        // This loop only writes the log text, for example "copy, vInvSourceSize={0.5, 0.25}"; the
        // second loop over the same list fills the program for the device.
        for (size_t i : d_.techniques[size_t(tech_)].reads) {
            const Parameter& p = d_.params[i];
            a += ", " + p.name + "=";
            if (p.type == D3DXPT_TEXTURE) {
                a += Ref(p.texture.Get());
                continue;
            }
            a += "{";
            for (size_t k = 0; k < p.value.size(); ++k)
                a += (k ? ", " : "") + Num(p.value[k]);
            a += "}";
        }
        // The pass's program and the values it reads, for the device's draws.
        auto program = std::make_shared<platform::d3d9::EffectProgram>();
        program->glsl = d_.techniques[size_t(tech_)].program;
        for (size_t i : d_.techniques[size_t(tech_)].reads) {
            const Parameter& p = d_.params[i];
            if (p.type == D3DXPT_TEXTURE)
                program->textures.push_back({p.name, p.texture ? p.texture->UniqueId() : 0});
            else
                program->floats.push_back({p.name, p.columns, p.value});
        }
        // A parameter changed after this point needs another CommitChanges before the device is
        // given its new value.
        platform::d3d9::SetEffectProgram(device_.Get(), std::move(program));
        return Log("CommitChanges", a, D3D_OK);
    }
    HRESULT EndPass() override {
        if (HRESULT hr = Pending("Effect.EndPass")) return Log("EndPass", "", hr);
        if (!inPass_) return Log("EndPass", "", D3DERR_INVALIDCALL);
        inPass_ = false;
        // Clears the device's program, so draws after the pass are not taken for effect draws.
        platform::d3d9::SetEffectProgram(device_.Get(), nullptr);
        return Log("EndPass", "", D3D_OK);
    }
    HRESULT End() override {
        if (HRESULT hr = Pending("Effect.End")) return Log("End", "", hr);
        // An open pass has to be closed with EndPass first; otherwise its program would stay set
        // on the device.
        if (!begun_ || inPass_) return Log("End", "", D3DERR_INVALIDCALL);
        begun_ = false;
        return Log("End", "", D3D_OK);
    }

    HRESULT GetParameterDesc(const char* name, D3DXPARAMETER_DESC* desc) override {
        Parameter* p = Find(name);
        if (!p || !desc) return D3DERR_INVALIDCALL;
        // A texture is reported as an object with no rows, columns or bytes. A float parameter has
        // one row and is a vector from two columns up, so float2[13] gives 1 row, 2 columns, 13
        // elements and 104 bytes.
        const bool tex = p->type == D3DXPT_TEXTURE;
        *desc = {
            p->name.c_str(), tex ? D3DXPC_OBJECT : (p->columns > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR),
            p->type,         tex ? 0u : 1u,
            p->columns,      p->elements,
            p->Bytes()};
        return D3D_OK;
    }
    HRESULT SetValue(const char* name, const void* data, uint32_t bytes) override {
        Parameter* p = Find(name);
        const std::string a = std::string(name ? name : "") + ", " + std::to_string(bytes);
        if (HRESULT hr = Pending("Effect.SetValue")) return Log("SetValue", a, hr);
        // Writing fewer bytes than the parameter holds is allowed and changes just the leading
        // floats: 8 bytes into a float2[13] set its first element. Zero bytes succeed even with
        // null data.
        if (!p || p->type != D3DXPT_FLOAT || bytes % 4 || bytes > p->Bytes() || (bytes && !data))
            return Log("SetValue", a, D3DERR_INVALIDCALL);
        if (bytes) std::memcpy(p->value.data(), data, bytes);
        return Log("SetValue", a, D3D_OK);
    }
    HRESULT GetValue(const char* name, void* data, uint32_t bytes) override {
        Parameter* p = Find(name);
        if (!p || p->type != D3DXPT_FLOAT || bytes > p->Bytes() || (bytes && !data))
            return D3DERR_INVALIDCALL;
        if (bytes) std::memcpy(data, p->value.data(), bytes);
        return D3D_OK;
    }
    HRESULT SetTexture(const char* name, IDirect3DBaseTexture9* texture) override {
        Parameter* p = Find(name);
        const std::string a = std::string(name ? name : "") + ", " + Ref(texture);
        if (HRESULT hr = Pending("Effect.SetTexture")) return Log("SetTexture", a, hr);
        if (!p || p->type != D3DXPT_TEXTURE) return Log("SetTexture", a, D3DERR_INVALIDCALL);
        // Replaces the texture held before; passing null unbinds it.
        p->texture = D3DRef<IDirect3DBaseTexture9>(texture);
        return Log("SetTexture", a, D3D_OK);
    }

    std::string TechniqueProgram() override {
        return tech_ >= 0 ? d_.techniques[size_t(tech_)].program : std::string();
    }
    std::vector<uint32_t> TechniqueStages() override {
        return tech_ >= 0 ? d_.techniques[size_t(tech_)].stages : std::vector<uint32_t>();
    }

private:
    // Null for a null or unknown name. Several callers look up first and test the result only
    // after Pending, so the pointer must not be used before that test.
    Parameter* Find(const char* name) {
        if (!name) return nullptr;
        for (Parameter& p : d_.params)
            if (p.name == name) return &p;
        return nullptr;
    }
    static std::string Hex(uint32_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", v);
        return buf;
    }
    static HRESULT Pending(const char* call) { return platform::d3d9::TakePendingFailure(call); }
    static HRESULT Log(const char* call, const std::string& args, HRESULT hr) {
        return platform::d3d9::RecordCall(std::string("Effect.") + call, args, hr);
    }

    D3DRef<IDirect3DDevice9> device_;
    Description d_;
    // Index into d_.techniques, or -1 until SetTechnique first succeeds.
    long tech_ = -1;
    bool begun_ = false;
    bool inPass_ = false;
    // Starts at 1, the reference that the creator receives with the new effect.
    std::atomic<uint32_t> refs_{1};
};

// Does nothing when the caller wants no messages. The extra byte carries the terminating zero, so
// the buffer can be read as a C string.
void GiveErrors(const std::string& text, ID3DXBuffer** errors) {
    if (!errors) return;
    if (D3DXCreateBuffer(uint32_t(text.size() + 1), errors) == D3D_OK)
        std::memcpy((*errors)->GetBufferPointer(), text.c_str(), text.size() + 1);
}

} // namespace

namespace platform::d3dx9 {

// The effect pointer is nulled before the other checks, so a caller sees null after any failure
// that follows. The errors string is written only when the text itself is refused, not for a null
// argument.
HRESULT CreateEffectFromText(IDirect3DDevice9* device, const std::string& text,
                             const std::string& name, ID3DXEffect** effect, std::string* errors) {
    if (!effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (!device) return D3DERR_INVALIDCALL;
    Description d;
    std::string why;
    // The three checks share why: the first to fail fills it and the rest are skipped, so Parse
    // never sees text that is oversized or holds a zero byte.
    if (text.size() > kMaxFileBytes) why = name + ": too long for an effect file";
    if (why.empty() && text.find('\0') != std::string::npos) why = name + ": not a text file";
    if (why.empty()) Parse(text, name, d, why);
    if (!why.empty()) {
        if (errors) *errors = why;
        return D3DXERR_INVALIDDATA;
    }
    *effect = new Effect(device, std::move(d));
    return D3D_OK;
}

} // namespace platform::d3dx9

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* file,
                                  const D3DXMACRO* defines, ID3DXInclude* include, uint32_t flags,
                                  ID3DXEffectPool* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors) {
    // Both outputs are nulled before the argument check, so neither keeps a stale pointer when the
    // call is refused.
    if (effect) *effect = nullptr;
    if (errors) *errors = nullptr;
    if (defines || include || pool || !effect || !device) return D3DERR_INVALIDCALL;
    (void)flags;
    const std::string name = file ? file : "";
    std::string text;
    // The order matters: a null file stops here first, and the size is compared before reading, so
    // a file over the limit is not loaded.
    if (!file || !platform::FileExists(name) || platform::FileSize(name) > int64_t(kMaxFileBytes) ||
        !platform::ReadWholeFile(name, text)) {
        const bool exists = file && platform::FileExists(name);
        GiveErrors(name + (exists ? ": too long for an effect file" : ": cannot read the file"),
                   errors);
        return exists ? D3DXERR_INVALIDDATA : D3DXERR_FILENOTFOUND;
    }
    // The device and effect pointers were checked above, so a failure here concerns the text, and
    // why holds the message to pass on.
    std::string why;
    const HRESULT hr = platform::d3dx9::CreateEffectFromText(device, text, name, effect, &why);
    if (hr != D3D_OK) GiveErrors(why, errors);
    return hr;
}
