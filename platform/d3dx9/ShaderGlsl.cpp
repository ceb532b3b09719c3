/*
 * Turns Direct3D shader assembly into GLSL in one pass over the lines, then writes the
 * declarations around the result. TranslateText reads the version line and creates a Translator;
 * each later line goes through Line, which parses operands with Source and Dest and adds
 * statements to body_. On the way the translator notes which registers were read, written,
 * declared or defined. Finish uses those notes to declare names ahead of the body and to copy
 * outputs to the GLSL built-ins behind it, so it has to run last, and it runs only when no line
 * reported an error.
 */
#include "platform/d3dx9/ShaderGlsl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/d3dx9/ShaderText.h"

namespace platform::shader {

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string NoSpaces(const std::string& s) {
    std::string r;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) r += c;
    return r;
}

// rgba names the same components as xyzw.
std::string Components(const std::string& s) {
    std::string r;
    for (char c : s) {
        switch (c) {
        case 'r':
            r += 'x';
            break;
        case 'g':
            r += 'y';
            break;
        case 'b':
            r += 'z';
            break;
        case 'a':
            r += 'w';
            break;
        default:
            r += c;
            break;
        }
    }
    return r;
}

// One to four letters from either set pass; an empty part, as after a trailing dot, does not.
bool IsComponents(const std::string& s) {
    if (s.empty() || s.size() > 4) return false;
    for (char c : s)
        if (!std::strchr("xyzwrgba", c)) return false;
    return true;
}

// The declaration usages and their Direct3D numbers.
const std::map<std::string, int>& Usages() {
    // Register and Finish compare against these numbers directly, 5 for texcoord and 10 for color
    // among them, so a change here has to be made there too.
    static const std::map<std::string, int> u = {
        {"position", 0},  {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},
        {"psize", 4},     {"texcoord", 5},    {"tangent", 6},      {"binormal", 7},
        {"positiont", 9}, {"color", 10},      {"fog", 11},         {"depth", 12}};
    return u;
}

// One operand split into its parts, in lower case. index stays -1 when no number follows the
// register name, which Register and Dest take as 0. components holds xyzw letters even if the
// source used rgba.
struct Operand {
    bool negate = false, complement = false;
    std::string file; // "r", "c", "v", "t", "opos", "od"...
    int index = -1;
    std::string relative; // the address inside [ ]
    std::string components;
    std::vector<std::string> modifiers;
};

// Reads from left to right: sign, complement, register name, number, address in brackets, then
// suffixes. "-c12[a0.x].rgb" gives negate, file "c", index 12, relative "a0.x" and components
// "xyz". Only the form is checked; whether this shader has such a register is decided in Register
// and Dest. On false, why is set and o may be partly filled.
bool ParseOperand(const std::string& text, Operand& o, std::string& why) {
    std::string s = NoSpaces(Lower(text));
    size_t i = 0;
    // i is never past the end of s, so these compares cannot throw, even when the operand is
    // empty.
    if (s.compare(0, 1, "-") == 0) o.negate = true, i = 1;
    if (s.compare(i, 2, "1-") == 0) o.complement = true, i += 2;
    const size_t f = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
        ++i;
    o.file = s.substr(f, i - f);
    const size_t d = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    if (i > d) o.index = std::stoi(s.substr(d, i - d));
    if (i < s.size() && s[i] == '[') {
        const size_t e = s.find(']', i);
        if (e == std::string::npos) {
            why = "bad operand '" + text + "'";
            return false;
        }
        o.relative = s.substr(i + 1, e - i - 1);
        i = e + 1;
    }
    // Modifiers ("_bx2") and components (".xyz"), in either order.
    while (i < s.size()) {
        // Each part runs up to the next '.' or '_', so "r0_bx2.x" and "r0.x_bx2" fill the Operand
        // alike. Any other character in the separator's place ends in the error branch.
        const char sep = s[i++];
        size_t e = i;
        while (e < s.size() && s[e] != '.' && s[e] != '_')
            ++e;
        const std::string part = s.substr(i, e - i);
        if (sep == '.' && IsComponents(part))
            o.components = Components(part);
        else if (sep == '_')
            o.modifiers.push_back(part);
        else {
            why = "bad operand '" + text + "'";
            return false;
        }
        i = e;
    }
    // A plain number such as "5" gets this far with an index but no register name.
    if (o.file.empty()) {
        why = "bad operand '" + text + "'";
        return false;
    }
    return true;
}

// The state of one shader. Lines must be fed in source order, because a def or dcl changes how
// later registers are written out.
class Translator {
public:
    Translator(bool pixel, uint32_t major, uint32_t minor)
        : pixel_(pixel), major_(major), minor_(minor) {}

    bool Line(const std::string& line, std::string& why);
    std::string Finish() const;
    int Open() const { return open_; }

private:
    bool Source(const std::string& text, std::string& out, std::string& why);
    bool Dest(const std::string& text, std::string& name, std::string& mask, std::string& why);
    std::string Register(const Operand& o, int offset = 0);
    bool Declare(const std::string& word, const std::vector<std::string>& ops, std::string& why);
    bool Define(const std::string& op, const std::vector<std::string>& ops, std::string& why);
    // Pixel versions 1.1 to 1.3, where the t registers can be written and hold what tex loaded.
    bool Legacy() const { return pixel_ && major_ == 1 && minor_ < 4; }

    bool pixel_;
    uint32_t major_, minor_;
    // The statements of main, without the declarations, which are known only after the last line.
    std::string body_;
    // Registers seen as source or destination; Finish declares a zeroed local for each.
    std::set<int> temps_, texTemps_;
    // The constant's GLSL text by register number, from def, defi and defb.
    std::map<int, std::string> defs_, defis_, defbs_;
    // The c registers a pixel shader reads; Finish looks up their values in defs_.
    std::set<int> constants_;
    std::map<int, std::pair<int, int>> inputs_;  // register -> usage, index
    std::map<int, std::pair<int, int>> outputs_; // vs 3.0 output register -> usage, index
    // Names given out by Dest, with r, t and a0 among them; Finish picks the outputs by their "o_"
    // prefix.
    std::set<std::string> written_;
    // open_ counts if and rep blocks together and also numbers the loop variables. loops_ counts
    // rep alone, which tells whether a break has a loop around it.
    int open_ = 0, loops_ = 0;
};

// Gives the GLSL expression that reads a register and notes its use for Finish. An empty string
// means the register cannot be read here. offset serves the matrix products, which step through
// rows: c4 with offset 2 is c6.
std::string Translator::Register(const Operand& o, int offset) {
    const std::string& f = o.file;
    const int n = o.index < 0 ? 0 : o.index;
    const int k = n + offset;
    if (f == "r") {
        temps_.insert(k);
        return "r" + std::to_string(k);
    }
    if (f == "c") {
        // "c12[a0.x]" becomes c[12 + (a0.x)]. In "c[a0.x+12]" no number follows the c, so it
        // becomes c[0 + (a0.x+12)].
        if (!o.relative.empty()) {
            const std::string rel = "(" + o.relative + ")";
            return "c[" + std::to_string(k) + " + " + rel + "]";
        }
        // Only the name is settled here; the value is looked up in Finish, so for a pixel shader
        // the def may stand anywhere.
        if (pixel_) {
            constants_.insert(k);
            return "c" + std::to_string(k);
        }
        // This lookup happens while lines are being read, so in a vertex shader the def has to
        // come before the line that uses it.
        if (defs_.count(k)) return "cd" + std::to_string(k);
        return "c[" + std::to_string(k) + "]";
    }
    // Integer registers, like a0 below, are wrapped in vec4 so that they can be mixed with float
    // operands.
    if (f == "i")
        return pixel_ ? "vec4(ci" + std::to_string(k) + ")" : "vec4(i[" + std::to_string(k) + "])";
    if (f == "a") return "vec4(a0)";
    if (f == "v") {
        if (!pixel_) return "v" + std::to_string(k);
        // Before 3.0 the v registers are the two interpolated colours and need no declaration.
        if (major_ < 3) return k == 0 ? "gl_Color" : "gl_SecondaryColor";
        // In 3.0 the declaration decides: "dcl_texcoord3 v1" stored {5, 3} under 1, so v1 reads
        // gl_TexCoord[3].
        auto it = inputs_.find(k);
        if (it != inputs_.end() && it->second.first == 5)
            return "gl_TexCoord[" + std::to_string(it->second.second) + "]";
        if (it != inputs_.end() && it->second.first == 10 && it->second.second == 1)
            return "gl_SecondaryColor";
        return "gl_Color";
    }
    if (f == "t") {
        // Up to 1.3 a t register is a local that tex fills; from 1.4 on it is the texture
        // coordinate itself.
        if (Legacy()) {
            texTemps_.insert(k);
            return "t" + std::to_string(k);
        }
        return "gl_TexCoord[" + std::to_string(k) + "]";
    }
    return "";
}

// Builds a source expression from the inside out: register, swizzle, modifiers, complement,
// negation. The result is a single name, a call or a bracketed term, so Line can join it with
// operators without brackets of its own. "-r0.xy" becomes (-(r0).xyyy).
bool Translator::Source(const std::string& text, std::string& out, std::string& why) {
    Operand o;
    if (!ParseOperand(text, o, why)) return false;
    std::string e = Register(o);
    if (e.empty()) {
        why = "bad operand '" + text + "'";
        return false;
    }
    if (!o.components.empty()) {
        std::string sw = o.components;
        // A short swizzle repeats its last letter, so ".x" reads as xxxx and the operand keeps
        // four components.
        while (sw.size() < 4)
            sw += sw.back();
        e = "(" + e + ")." + sw;
    }
    for (const std::string& m : o.modifiers) {
        if (m == "bias")
            e = "(" + e + " - 0.5)";
        else if (m == "bx2")
            e = "(2.0 * " + e + " - 1.0)";
        else if (m == "x2")
            e = "(2.0 * " + e + ")";
        else if (m == "abs")
            e = "abs(" + e + ")";
        else {
            why = "the source modifier '_" + m + "' is not supported";
            return false;
        }
    }
    // The complement comes after the modifiers and before the sign: "1-r0_x2" is (1.0 - (2.0 *
    // r0)).
    if (o.complement) e = "(1.0 - " + e + ")";
    if (o.negate) e = "(-" + e + ")";
    out = e;
    return true;
}

// Resolves a destination to the name of a GLSL variable and its write mask, and records the name
// in written_. Outputs go to o_ locals rather than straight to the built-ins; Finish makes the
// copy.
bool Translator::Dest(const std::string& text, std::string& name, std::string& mask,
                      std::string& why) {
    Operand o;
    if (!ParseOperand(text, o, why)) return false;
    // Unlike a source swizzle, the mask is not padded, since it names exactly the components to
    // write.
    mask = o.components.empty() ? "xyzw" : o.components;
    const std::string& f = o.file;
    const int n = o.index < 0 ? 0 : o.index;
    if (f == "r") {
        temps_.insert(n);
        name = "r" + std::to_string(n);
    } else if (f == "t" && Legacy()) {
        texTemps_.insert(n);
        name = "t" + std::to_string(n);
    } else if (!pixel_ && f == "opos") {
        name = "o_pos";
    } else if (!pixel_ && f == "od") {
        name = "o_d" + std::to_string(n);
    } else if (!pixel_ && f == "ot") {
        name = "o_t" + std::to_string(n);
    } else if (!pixel_ && f == "o") {
        name = "o_" + std::to_string(n);
        // The declared usage is what tells Finish which built-in the register feeds, so the dcl
        // has to come before the first write.
        if (!outputs_.count(n)) {
            why = "output register o" + std::to_string(n) + " is not declared";
            return false;
        }
    } else if (!pixel_ && (f == "ofog" || f == "opts")) {
        name = "o_" + f.substr(1);
    } else if (!pixel_ && f == "a") {
        name = "a0";
    } else if (pixel_ && f == "oc") {
        name = "o_c" + std::to_string(n);
    } else if (pixel_ && f == "odepth") {
        name = "o_depth";
    } else {
        why = "bad destination '" + text + "'";
        return false;
    }
    written_.insert(name);
    return true;
}

// Records which usage a v or o register carries. Samplers are accepted without a record, because
// Finish declares s0 to s7 in any case.
bool Translator::Declare(const std::string& word, const std::vector<std::string>& ops,
                         std::string& why) {
    if (ops.size() != 1) {
        why = "bad declaration";
        return false;
    }
    Operand o;
    if (!ParseOperand(ops[0], o, why)) return false;
    // "dcl_texcoord3" leaves "texcoord3", which the loop below splits into usage "texcoord" and
    // index 3. A bare "dcl" leaves an empty usage and index 0.
    std::string usage = word.size() > 4 ? word.substr(4) : "";
    int index = 0;
    while (!usage.empty() && std::isdigit(static_cast<unsigned char>(usage.back()))) {
        index = usage.back() - '0';
        usage.pop_back();
    }
    // "2d" ends in a letter, so the digit loop above has left it whole.
    if (o.file == "s" || usage == "2d" || usage == "cube" || usage == "volume") {
        if (usage != "2d" && !usage.empty()) {
            why = "only 2-D samplers are supported";
            return false;
        }
        return true;
    }
    if (pixel_ && major_ < 3) return true; // dcl t0, dcl v0: the registers are there anyway
    // A declaration without a usage counts as texcoord 0.
    const auto u = Usages().find(usage.empty() ? "texcoord" : usage);
    if (u == Usages().end()) {
        why = "bad declaration";
        return false;
    }
    if (o.file == "v")
        inputs_[o.index] = {u->second, index};
    else if (o.file == "o")
        outputs_[o.index] = {u->second, index};
    else {
        why = "bad declaration";
        return false;
    }
    return true;
}

// Stores a constant as GLSL text under its register number. "def c0, 1, 0.5f, -2, 0" is kept as
// vec4(1.0, 0.5, -2.0, 0.0). No statement is added to the body.
bool Translator::Define(const std::string& op, const std::vector<std::string>& ops,
                        std::string& why) {
    Operand o;
    if (!ParseOperand(ops.empty() ? "" : ops[0], o, why)) return false;
    std::string v;
    for (size_t k = 1; k < ops.size(); ++k) {
        std::string x = Lower(ops[k]);
        if (!x.empty() && x.back() == 'f') x.pop_back();
        // Booleans become 1 or 0 because the conditions written by Line test an int against zero.
        if (op == "defb") x = x == "true" ? "1" : "0";
        // Whole numbers gain a decimal point; a value with a point or an exponent, such as 1e3, is
        // left as it is.
        if (op == "def" && x.find_first_of(".e") == std::string::npos) x += ".0";
        v += (k > 1 ? ", " : "") + x;
    }
    if (op == "def")
        defs_[o.index] = "vec4(" + v + ")";
    else if (op == "defi")
        defis_[o.index] = "ivec4(" + v + ")";
    else
        defbs_[o.index] = v;
    return true;
}

// Gives the GLSL operator for the suffix of if_ and breakc_, or null for any other suffix, which
// Line reports as a bad comparison.
const char* Compare(const std::string& m) {
    if (m == "gt") return ">";
    if (m == "lt") return "<";
    if (m == "ge") return ">=";
    if (m == "le") return "<=";
    if (m == "eq") return "==";
    if (m == "ne") return "!=";
    return nullptr;
}

// Translates one line, already free of comments, and appends its GLSL to body_. The stages run in
// order: declarations and definitions, flow control, texture instructions, arithmetic. The last
// two only set expr, dst and mask, and share the masked write at the end. On false, why holds the
// message and no statement has been added for this line.
bool Translator::Line(const std::string& raw, std::string& why) {
    std::string line = Trim(raw);
    if (!line.empty() && line[0] == '+') line = Trim(line.substr(1)); // co-issue
    size_t sp = 0;
    while (sp < line.size() && !std::isspace(static_cast<unsigned char>(line[sp])))
        ++sp;
    const std::string word = Lower(line.substr(0, sp));
    const std::vector<std::string> ops = SplitOperands(line.substr(sp));
    // Tested before the suffixes are cut off, because what follows "dcl_" is a usage and not an
    // instruction modifier.
    if (word.compare(0, 3, "dcl") == 0) return Declare(word, ops, why);
    std::string op = word;
    std::vector<std::string> mods;
    // Cuts suffixes from the right and puts each in front, so "mul_x2_sat" gives op "mul" and mods
    // x2, sat in written order.
    for (size_t u; (u = op.rfind('_')) != std::string::npos;) {
        mods.insert(mods.begin(), op.substr(u + 1));
        op.resize(u);
    }
    if (op == "def" || op == "defi" || op == "defb") return Define(op, ops, why);
    if (op == "nop" || op == "phase") return true;

    // Flow control.
    if (op == "if" || op == "breakc") {
        std::string cond;
        // "if b0" has one operand and no suffix; "if_gt r0.x, c1.x" has two operands and takes the
        // other branch.
        if (op == "if" && mods.empty() && ops.size() == 1) {
            Operand o;
            if (!ParseOperand(ops[0], o, why)) return false;
            if (o.file != "b") {
                why = "predicated if is not supported";
                return false;
            }
            cond = pixel_ ? "cb" + std::to_string(o.index) + " != 0"
                          : "b[" + std::to_string(o.index) + "] != 0";
        } else {
            const char* cmp = mods.size() == 1 ? Compare(mods[0]) : nullptr;
            std::string a, b;
            if (!cmp || ops.size() != 2) {
                why = "bad comparison";
                return false;
            }
            if (!Source(ops[0], a, why) || !Source(ops[1], b, why)) return false;
            // Source returns four components, and the condition needs one number, so x is compared
            // on both sides.
            cond = a + ".x " + cmp + " " + b + ".x";
        }
        if (op == "if") {
            body_ += "if (" + cond + ") {\n";
            ++open_;
        } else {
            if (!loops_) {
                why = "break outside a loop";
                return false;
            }
            body_ += "if (" + cond + ") break;\n";
        }
        return true;
    }
    if (op == "else" || op == "endif") {
        if (!open_) {
            why = "'" + op + "' without 'if'";
            return false;
        }
        body_ += op == "else" ? "} else {\n" : "}\n";
        if (op == "endif") --open_;
        return true;
    }
    if (op == "rep") {
        Operand o;
        if (ops.size() != 1 || !ParseOperand(ops[0], o, why) || o.file != "i") {
            why = "bad rep";
            return false;
        }
        const std::string count =
            pixel_ ? "ci" + std::to_string(o.index) + ".x" : "i[" + std::to_string(o.index) + "].x";
        // Named after the depth before it is raised, so a nested loop gets its own counter: rep0
        // outside, rep1 inside.
        const std::string k = "rep" + std::to_string(open_);
        body_ += "for (int " + k + " = 0; " + k + " < " + count + "; ++" + k + ") {\n";
        ++open_;
        ++loops_;
        return true;
    }
    if (op == "endrep") {
        if (!loops_) {
            why = "'endrep' without 'rep'";
            return false;
        }
        body_ += "}\n";
        // rep raised both counters, so both come down here.
        --open_;
        --loops_;
        return true;
    }
    if (op == "break") {
        if (!loops_) {
            why = "break outside a loop";
            return false;
        }
        body_ += "break;\n";
        return true;
    }

    // Texture instructions.
    if (op == "texkill") {
        if (ops.size() != 1) {
            why = "bad operands";
            return false;
        }
        Operand o;
        if (!ParseOperand(ops[0], o, why)) return false;
        std::string e;
        // Up to 1.3 Source would give the local that tex filled, but the kill test is on the
        // coordinates, so they are named directly.
        if (pixel_ && major_ == 1 && o.file == "t")
            e = "gl_TexCoord[" + std::to_string(o.index) + "]";
        else if (!Source(ops[0], e, why))
            return false;
        // The pixel is dropped when x, y or z is below zero; zero itself keeps it, and w is not
        // looked at.
        body_ += "if (any(lessThan((" + e + ").xyz, vec3(0.0)))) discard;\n";
        return true;
    }
    std::string expr, dst, mask;
    auto need = [&](size_t n) {
        if (ops.size() != n) {
            why = "'" + word + "' takes " + std::to_string(n) + " operands";
            return false;
        }
        return true;
    };
    std::vector<std::string> src;
    if (pixel_ && (op == "tex" || op == "texcoord") && Legacy()) {
        // The single operand names destination, sampler and coordinates at once: "tex t1" samples
        // s1 at gl_TexCoord[1] into t1.
        if (!need(1) || !Dest(ops[0], dst, mask, why)) return false;
        const std::string n = dst.substr(1);
        expr = op == "tex" ? "texture2D(s" + n + ", gl_TexCoord[" + n + "].xy)"
                           : "clamp(gl_TexCoord[" + n + "], 0.0, 1.0)";
    } else if (pixel_ && (op == "texld" || op == "texcrd") && major_ == 1) {
        // In 1.4 the sampler number is that of the destination: "texld r2, t0" samples s2 with
        // coordinate set 0. Cutting the first letter off dst leaves the number.
        if (!need(2) || !Dest(ops[0], dst, mask, why)) return false;
        std::string coord;
        if (!Source(ops[1], coord, why)) return false;
        expr = op == "texld" ? "texture2D(s" + dst.substr(1) + ", (" + coord + ").xy)" : coord;
    } else if (pixel_ && op == "texld") {
        // From 2.0 on the sampler is an operand of its own and is independent of the destination.
        if (!need(3) || !Dest(ops[0], dst, mask, why)) return false;
        std::string coord;
        Operand s;
        if (!Source(ops[1], coord, why) || !ParseOperand(ops[2], s, why)) return false;
        if (s.file != "s") {
            why = "bad sampler '" + ops[2] + "'";
            return false;
        }
        expr = "texture2D(s" + std::to_string(s.index) + ", (" + coord + ").xy)";
    } else {
        // The number of source operands, not counting the destination, hence the +1 where the
        // operands are checked. A mnemonic not listed here is refused.
        static const std::map<std::string, int> arity = {
            {"mov", 1},  {"mova", 1}, {"add", 2}, {"sub", 2},  {"mul", 2},    {"mad", 3},
            {"lrp", 3},  {"dp3", 2},  {"dp4", 2}, {"min", 2},  {"max", 2},    {"rcp", 1},
            {"rsq", 1},  {"slt", 2},  {"sge", 2}, {"frc", 1},  {"exp", 1},    {"expp", 1},
            {"log", 1},  {"logp", 1}, {"abs", 1}, {"nrm", 1},  {"pow", 2},    {"crs", 2},
            {"sgn", 1},  {"lit", 1},  {"dst", 2}, {"m4x4", 2}, {"m4x3", 2},   {"m3x4", 2},
            {"m3x3", 2}, {"m3x2", 2}, {"cmp", 3}, {"cnd", 3},  {"dp2add", 3}, {"sincos", 1},
            {"dsx", 1},  {"dsy", 1}};
        auto it = arity.find(op);
        const bool vertexOnly = op == "mova" || op == "lit" || op == "dst" || op == "expp" ||
                                op == "logp" || op == "sgn";
        const bool pixelOnly =
            op == "cmp" || op == "cnd" || op == "dp2add" || op == "dsx" || op == "dsy";
        if (it == arity.end() || (pixel_ && vertexOnly) || (!pixel_ && pixelOnly)) {
            why = "the OpenGL backend does not translate '" + word + "'";
            return false;
        }
        const int n = it->second;
        // sincos of the 2.0 vertex shaders names two scratch registers more.
        if (op == "sincos" ? (ops.size() != 2 && ops.size() != 4) : !need(size_t(n) + 1))
            return false;
        if (!Dest(ops[0], dst, mask, why)) return false;
        Operand first;
        if (!ParseOperand(ops.size() > 1 ? ops[1] : "", first, why)) return false;
        // For sincos n is 1, so the scratch registers of the long form are accepted but never
        // read.
        for (int k = 0; k < n; ++k) {
            std::string e;
            if (!Source(ops[size_t(k) + 1], e, why)) return false;
            src.push_back(e);
        }
        const std::string& a = src[0];
        const std::string b = n > 1 ? src[1] : "", c = n > 2 ? src[2] : "";
        // Spreads a scalar over all four components, so that any write mask picks up the result.
        // For slt and sge it turns the booleans into 0.0 and 1.0.
        auto v = [](const std::string& x) { return "vec4(" + x + ")"; };
        // Each branch gives a four-component expression. lrp hands its sources to mix in reverse,
        // because mix(c, b, a) is c * (1 - a) + b * a. rsq, log and pow take the absolute value
        // first, which keeps negative inputs within what the GLSL functions accept. cmp mixes with
        // weights of 0.0 or 1.0, so it picks b where a is at least zero and c elsewhere, component
        // by component.
        if (op == "mov" || op == "mova")
            expr = a;
        else if (op == "add")
            expr = a + " + " + b;
        else if (op == "sub")
            expr = a + " - " + b;
        else if (op == "mul")
            expr = a + " * " + b;
        else if (op == "mad")
            expr = a + " * " + b + " + " + c;
        else if (op == "lrp")
            expr = "mix(" + c + ", " + b + ", " + a + ")";
        else if (op == "dp3")
            expr = v("dot((" + a + ").xyz, (" + b + ").xyz)");
        else if (op == "dp4")
            expr = v("dot(" + a + ", " + b + ")");
        else if (op == "min")
            expr = "min(" + a + ", " + b + ")";
        else if (op == "max")
            expr = "max(" + a + ", " + b + ")";
        else if (op == "rcp")
            expr = v("1.0 / (" + a + ").x");
        else if (op == "rsq")
            expr = v("inversesqrt(abs((" + a + ").x))");
        else if (op == "slt")
            expr = v("lessThan(" + a + ", " + b + ")");
        else if (op == "sge")
            expr = v("greaterThanEqual(" + a + ", " + b + ")");
        else if (op == "frc")
            expr = "fract(" + a + ")";
        else if (op == "exp" || op == "expp")
            expr = v("exp2((" + a + ").x)");
        else if (op == "log" || op == "logp")
            expr = v("log2(abs((" + a + ").x))");
        else if (op == "abs")
            expr = "abs(" + a + ")";
        else if (op == "nrm")
            expr = "(" + a + ") * inversesqrt(dot((" + a + ").xyz, (" + a + ").xyz))";
        else if (op == "pow")
            expr = v("pow(abs((" + a + ").x), (" + b + ").x)");
        else if (op == "crs")
            expr = "vec4(cross((" + a + ").xyz, (" + b + ").xyz), 0.0)";
        else if (op == "sgn")
            expr = "sign(" + a + ")";
        else if (op == "lit")
            expr = "vec4(1.0, max((" + a + ").x, 0.0), ((" + a + ").x > 0.0 && (" + a +
                   ").y > 0.0) ? pow((" + a + ").y, clamp((" + a +
                   ").w, -128.0, 128.0)) : 0.0, 1.0)";
        else if (op == "dst")
            expr = "vec4(1.0, (" + a + ").y * (" + b + ").y, (" + a + ").z, (" + b + ").w)";
        else if (op == "cmp")
            expr = "mix(" + c + ", " + b + ", vec4(greaterThanEqual(" + a + ", vec4(0.0))))";
        else if (op == "cnd") {
            // Before 1.4 the choice is made by the alpha of the first source.
            const std::string by = Legacy() ? "vec4((" + a + ").w)" : a;
            // The comparison is strict: 0.6 picks the second source, and exactly 0.5 picks the
            // third.
            expr = "mix(" + c + ", " + b + ", vec4(greaterThan(" + by + ", vec4(0.5))))";
        } else if (op == "dp2add")
            expr = v("dot((" + a + ").xy, (" + b + ").xy) + (" + c + ").x");
        else if (op == "sincos")
            expr = "vec4(cos((" + a + ").x), sin((" + a + ").x), 0.0, 0.0)";
        else if (op == "dsx")
            expr = "dFdx(" + a + ")";
        else if (op == "dsy")
            expr = "dFdy(" + a + ")";
        else {
            // The matrix products: rows are the registers that follow the second source.
            Operand m;
            // The operand is parsed again because the rows need its register number, not the
            // finished expression. Rows are built from the register alone, so a swizzle or a minus
            // sign is refused.
            if (!ParseOperand(ops[2], m, why) || !m.components.empty() || m.negate) {
                why = "bad matrix operand '" + ops[2] + "'";
                return false;
            }
            // The name holds the shape: in "m4x3" the 4 is the length of each dot product and the
            // 3 is the number of rows. "m4x3 r0, v0, c4" takes v0 against c4, c5 and c6.
            const int rows = op[3] - '0';
            const bool three = op[1] == '3';
            expr = "vec4(";
            // Four values are written even for fewer rows, since vec4 needs them all; missing rows
            // are 0.0.
            for (int r = 0; r < 4; ++r) {
                if (r >= rows) {
                    expr += ", 0.0";
                    continue;
                }
                const std::string row = Register(m, r);
                expr += (r ? ", " : "") + (three ? "dot((" + a + ").xyz, (" + row + ").xyz)"
                                                 : "dot(" + a + ", " + row + ")");
            }
            expr += ")";
        }
        if (dst == "a0") {
            // The address register takes whole numbers: rounded by mova,
            // cut down by the 1.1 mov.
            const std::string cut = op == "mova" ? "floor(t_ + 0.5)" : "floor(t_)";
            // a0 is an ivec4, so the value passes through u_ to become integer before the masked
            // write. For 2.7, mova stores 3 and mov stores 2.
            body_ += "{ vec4 t_ = " + expr + "; ivec4 u_ = ivec4(" + cut + "); a0." + mask +
                     " = u_." + mask + "; }\n";
            return true;
        }
    }
    // Scale modifiers go to the front of post and the clamp to the back, so scaling comes first in
    // either spelling: 0.8 with _x2_sat becomes 1.6 and then 1.0. Clamping first would let 1.6
    // through.
    std::string post;
    for (const std::string& m : mods) {
        if (m == "sat")
            post += " t_ = clamp(t_, 0.0, 1.0);";
        else if (m == "x2")
            post = " t_ *= 2.0;" + post;
        else if (m == "x4")
            post = " t_ *= 4.0;" + post;
        else if (m == "x8")
            post = " t_ *= 8.0;" + post;
        else if (m == "d2")
            post = " t_ /= 2.0;" + post;
        else if (m == "d4")
            post = " t_ /= 4.0;" + post;
        else if (m == "d8")
            post = " t_ /= 8.0;" + post;
        else if (m == "pp" || m == "centroid")
            continue;
        else {
            why = "the instruction modifier '_" + m + "' is not supported";
            return false;
        }
    }
    // The full result is held in t_ before the masked write, so a destination that is also a
    // source is read whole. The braces keep each t_ apart from those of other lines.
    body_ +=
        "{ vec4 t_ = " + expr + ";" + post + " " + dst + "." + mask + " = t_." + mask + "; }\n";
    return true;
}

// Joins the shader in this order: globals, locals, translated body, copies to the built-ins. It
// changes no state, but it needs the complete register sets and therefore every line read.
std::string Translator::Finish() const {
    std::string g = "#version 120\n";
    std::string head, tail;
    if (!pixel_) {
        g += "uniform vec4 c[256];\nuniform ivec4 i[16];\nuniform int b[16];\nuniform float "
             "zorv_flip;\n";
        // The comment line carries the usage to whoever binds the attributes: "dcl_texcoord1 v3"
        // gives "// input 3 5 1".
        for (const auto& [reg, u] : inputs_) {
            g += "// input " + std::to_string(reg) + " " + std::to_string(u.first) + " " +
                 std::to_string(u.second) + "\n";
            g += "attribute vec4 v" + std::to_string(reg) + ";\n";
        }
        for (const auto& [k, v] : defs_)
            g += "const vec4 cd" + std::to_string(k) + " = " + v + ";\n";
        head += "ivec4 a0 = ivec4(0);\n";
        // Outputs get a starting value because a shader may write only some of their components;
        // an oD0 written as .xyz keeps w at 1.
        for (const std::string& o : written_)
            if (o.compare(0, 2, "o_") == 0) head += "vec4 " + o + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
        auto out = [&](const std::string& name, const std::string& to) {
            // Copies only outputs that were written, since only those have a local variable.
            if (written_.count(name)) tail += to + " = " + name + ";\n";
        };
        out("o_pos", "gl_Position");
        out("o_d0", "gl_FrontColor");
        out("o_d1", "gl_FrontSecondaryColor");
        for (int t = 0; t < 8; ++t)
            out("o_t" + std::to_string(t), "gl_TexCoord[" + std::to_string(t) + "]");
        if (written_.count("o_fog")) tail += "gl_FogFragCoord = o_fog.x;\n";
        if (written_.count("o_pts")) tail += "gl_PointSize = o_pts.x;\n";
        // For 3.0 the register number says nothing about the purpose, so the declared usage picks
        // the built-in.
        for (const auto& [reg, u] : outputs_) {
            const std::string name = "o_" + std::to_string(reg);
            if (!written_.count(name)) continue;
            if (u.first == 0 || u.first == 9)
                tail += "gl_Position = " + name + ";\n";
            else if (u.first == 10)
                tail += std::string(u.second ? "gl_FrontSecondaryColor" : "gl_FrontColor") + " = " +
                        name + ";\n";
            else if (u.first == 5)
                tail += "gl_TexCoord[" + std::to_string(u.second) + "] = " + name + ";\n";
            else if (u.first == 4)
                tail += "gl_PointSize = " + name + ".x;\n";
        }
        // A render target's rows run top down.
        tail += "gl_Position.y *= zorv_flip;\n";
    } else {
        for (int s = 0; s < 8; ++s)
            g += "uniform sampler2D s" + std::to_string(s) + ";\n";
        // Only constants that are read are declared; one without a def becomes zero.
        for (int k : constants_) {
            auto it = defs_.find(k);
            g += "const vec4 c" + std::to_string(k) + " = " +
                 (it != defs_.end() ? it->second : std::string("vec4(0.0)")) + ";\n";
        }
        for (const auto& [k, v] : defis_)
            g += "const ivec4 ci" + std::to_string(k) + " = " + v + ";\n";
        for (const auto& [k, v] : defbs_)
            g += "const int cb" + std::to_string(k) + " = " + v + ";\n";
        for (int t : texTemps_)
            head += "vec4 t" + std::to_string(t) + " = vec4(0.0);\n";
        for (const std::string& o : written_)
            if (o.compare(0, 2, "o_") == 0) head += "vec4 " + o + " = vec4(0.0);\n";
        // A 1.x pixel shader has no colour output register: whatever r0 holds at the end is the
        // result.
        if (major_ == 1)
            tail += "gl_FragColor = r0;\n";
        else if (written_.count("o_c0"))
            tail += "gl_FragColor = o_c0;\n";
        if (written_.count("o_depth")) tail += "gl_FragDepth = o_depth.x;\n";
    }
    for (int r : temps_)
        head += "vec4 r" + std::to_string(r) + " = vec4(0.0);\n";
    // The tail reads r0, so it must exist even when no line mentioned it.
    if (pixel_ && major_ == 1 && !temps_.count(0)) head += "vec4 r0 = vec4(0.0);\n";
    return g + "void main() {\n" + head + body_ + tail + "}\n";
}

} // namespace

// Reports each faulty line rather than stopping at the first, and fills glsl only when there are
// no messages at all.
bool TranslateText(const std::string& text, const std::string& name, std::string& glsl,
                   std::string& messages) {
    glsl.clear();
    messages.clear();
    int lineNo = 0;
    auto error = [&](const std::string& what) {
        messages += name + "(" + std::to_string(lineNo) + "): error: " + what + "\n";
    };
    // Stays null until the version line is read, which is also how the callback knows that it has
    // the first instruction.
    std::unique_ptr<Translator> t;
    bool stopped = false;
    ForEachLine(text, [&](int n, const std::string& line) {
        lineNo = n;
        if (t) {
            std::string why;
            // Returning true after an error lets the remaining lines be checked in the same run.
            if (!t->Line(line, why)) error(why);
            return true;
        }
        bool pixel = false;
        uint32_t major = 0, minor = 0;
        if (!ParseVersion(line, pixel, major, minor)) {
            error("the first instruction must be a shader version (ps_x_x or vs_x_x)");
            // Tells a refused version, already reported, from a text without any instruction,
            // which is reported below.
            stopped = true;
            return false;
        }
        // ParseVersion gives 0xFF for the "sw" versions.
        if (minor == 0xFF) {
            error("software shader versions are not supported");
            stopped = true;
            return false;
        }
        t = std::make_unique<Translator>(pixel, major, minor);
        return true;
    });
    if (stopped) return false;
    if (!t) {
        lineNo = std::max(lineNo, 1);
        error("no shader version");
        return false;
    }
    // lineNo still holds the last line with content, which is where the message points.
    if (t->Open()) error("a block is not closed");
    if (!messages.empty()) return false;
    glsl = t->Finish();
    return true;
}

// Line numbers in the messages refer to the text held inside the code.
bool TranslateToGlsl(const std::vector<uint32_t>& code, std::string& glsl, std::string& messages) {
    const std::string text = SourceText(code);
    if (text.empty()) {
        glsl.clear();
        messages = "shader(0): error: the code keeps no source text\n";
        return false;
    }
    return TranslateText(text, "shader", glsl, messages);
}

} // namespace platform::shader
