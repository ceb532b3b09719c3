/*
 * Checks shader assembly and packs it into a token stream that carries the source text instead of
 * encoded instructions. Assemble runs CheckInstruction on each line, then has TranslateText try
 * the whole shader, and only then writes a version token, one comment token with the text, and the
 * end token. SourceText takes the text out again, which is how a later translation gets its input.
 * The line helpers here, ForEachLine, Trim, SplitOperands and ParseVersion, are shared with the
 * translator, so both sides split a shader in the same way and report the same line numbers.
 */
#include "platform/d3dx9/ShaderText.h"

#include "platform/d3dx9/ShaderGlsl.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

namespace platform::shader {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Mnemonics of both shader kinds; a few belong to one kind only.
const std::set<std::string>& CommonOps() {
    // Being listed only means the name is recognised. call and texldl, for example, pass here and
    // are refused later by the translator.
    static const std::set<std::string> ops = {
        "abs",  "add",    "break",  "breakc", "breakp", "call", "callnz", "crs",     "def",
        "defb", "defi",   "dp2add", "dp3",    "dp4",    "else", "endif",  "endloop", "endrep",
        "exp",  "frc",    "if",     "ifc",    "label",  "log",  "loop",   "lrp",     "m3x2",
        "m3x3", "m3x4",   "m4x3",   "m4x4",   "mad",    "max",  "min",    "mov",     "mul",
        "nop",  "nrm",    "pow",    "rcp",    "rep",    "ret",  "rsq",    "setp",    "sge",
        "slt",  "sincos", "sub",    "texldl"};
    return ops;
}
const std::set<std::string>& PixelOps() {
    static const std::set<std::string> ops = {
        "bem",         "cmp",          "cnd",          "dsx",        "dsy",       "phase",
        "tex",         "texbem",       "texbeml",      "texcoord",   "texcrd",    "texdepth",
        "texdp3",      "texdp3tex",    "texkill",      "texld",      "texldb",    "texldd",
        "texldp",      "texm3x2depth", "texm3x2pad",   "texm3x2tex", "texm3x3",   "texm3x3pad",
        "texm3x3spec", "texm3x3tex",   "texm3x3vspec", "texreg2ar",  "texreg2gb", "texreg2rgb"};
    return ops;
}
const std::set<std::string>& VertexOps() {
    static const std::set<std::string> ops = {"dst", "expp", "lit", "logp", "mova", "sgn"};
    return ops;
}

// Instruction modifiers that may follow the mnemonic.
bool KnownModifier(const std::string& m) {
    // The comparisons are here because "if_gt" is split at the underscore just like "mul_sat".
    static const std::set<std::string> mods = {"sat",      "x2", "x4", "x8", "d2", "d4", "d8", "pp",
                                               "centroid", "gt", "lt", "ge", "le", "eq", "ne"};
    return mods.count(m) != 0;
}

// A register operand: optional negation or inversion, a register name with an
// index, optional relative addressing, swizzle or write mask, and source
// modifiers.
bool KnownRegister(const std::string& op) {
    std::string s = Lower(op);
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '!')) ++i;
    if (s.compare(i, 2, "1-") == 0) i += 2; // the complement modifier of 1.x shaders
    // Tried in turn; a name that matches only as a prefix is passed over by the digit test below.
    static const char* names[] = {"odepth", "opos", "ofog", "opts",  "oc",   "od", "ot",
                                  "o",      "al",   "a",    "vface", "vpos", "r",  "t",
                                  "v",      "c",    "s",    "i",     "b",    "p",  "l"};
    for (const char* n : names) {
        const size_t len = std::strlen(n);
        if (s.compare(i, len, n) != 0) continue;
        size_t j = i + len;
        // These registers exist once, so they are written without a number.
        const bool bare = !std::strcmp(n, "odepth") || !std::strcmp(n, "opos") ||
                          !std::strcmp(n, "ofog") || !std::strcmp(n, "opts") ||
                          !std::strcmp(n, "al") || !std::strcmp(n, "vface") ||
                          !std::strcmp(n, "vpos");
        const size_t digits = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ++j;
        // Other names need a number or an address next, so "vpos" is not taken for v, nor "rep"
        // for r.
        if (!bare && j == digits && s.compare(digits, 1, "[") != 0) continue;
        // What may follow: [index], .swizzle, _modifier.
        for (; j < s.size(); ++j) {
            // Only the characters are checked, not their order; the exact form is left to the
            // translator's operand parser.
            const char c = s[j];
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '[' ||
                  c == ']' || c == '+' || c == ' '))
                return false;
        }
        return true;
    }
    return false;
}

// The whole string must be a number, apart from one closing f: "1.5f" passes, "1.5ff" and "abc" do
// not.
bool IsNumber(const std::string& s) {
    if (s.empty()) return false;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return false;
    return *end == '\0' || ((*end == 'f' || *end == 'F') && end[1] == '\0');
}

} // namespace

// A string of spaces gives an empty one, because e stops at b.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Removes "//" and ";" line comments and "/* */" block comments, keeping the
// line breaks so that messages name the right line.
std::string StripComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const size_t e = text.find("*/", i + 2);
            const size_t stop = e == std::string::npos ? text.size() : e + 2;
            for (size_t k = i; k < stop; ++k)
                if (text[k] == '\n') out += '\n';
            i = stop;
        } else if (text.compare(i, 2, "//") == 0 || text[i] == ';') {
            // Stops in front of the line break, which the next turn of the loop then copies.
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Accepts "ps_2_0" or "ps.2.0", with the same separator in both places and nothing after it. The
// outputs may already be changed when it returns false, so callers use them only on true.
bool ParseVersion(const std::string& line, bool& pixel, uint32_t& major, uint32_t& minor) {
    const std::string s = Lower(line);
    // The length test comes first because the characters up to index 4 are read directly below.
    if (s.size() < 6 || (s.compare(0, 2, "ps") != 0 && s.compare(0, 2, "vs") != 0)) return false;
    pixel = s[0] == 'p';
    const char sep = s[2];
    if (sep != '_' && sep != '.') return false;
    if (!std::isdigit(static_cast<unsigned char>(s[3])) || s[4] != sep) return false;
    major = uint32_t(s[3] - '0');
    const std::string rest = s.substr(5);
    // "x" is stored as minor 1 and "sw" as 0xFF, so "ps_2_x" gives 2 and 1. The ranges below rely
    // on these two values.
    if (rest == "x" || rest == "sw")
        minor = rest == "x" ? 1 : 0xFF;
    else if (rest.size() == 1 && std::isdigit(static_cast<unsigned char>(rest[0])))
        minor = uint32_t(rest[0] - '0');
    else
        return false;
    if (pixel) {
        const bool ok = (major == 1 && minor >= 1 && minor <= 4) ||
                        (major == 2 && (minor == 0 || minor == 1 || minor == 0xFF)) ||
                        (major == 3 && (minor == 0 || minor == 0xFF));
        return ok;
    }
    return (major == 1 && minor == 1) ||
           (major == 2 && (minor == 0 || minor == 1 || minor == 0xFF)) ||
           (major == 3 && (minor == 0 || minor == 0xFF));
}

// An empty operand between two commas is kept as an empty string, so the operand count shows it.
// Only a wholly blank input gives an empty list, which lets an instruction without operands count
// as zero.
std::vector<std::string> SplitOperands(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = s.find(',', start)) != std::string::npos; start = p + 1)
        out.push_back(Trim(s.substr(start, p - start)));
    out.push_back(Trim(s.substr(start)));
    if (out.size() == 1 && out[0].empty()) out.clear();
    return out;
}

// Calls each for every line that still has content after comments are removed, and stops early
// when it returns false. Blank lines are skipped but counted, starting at 1.
void ForEachLine(const std::string& text,
                 const std::function<bool(int lineNo, const std::string& line)>& each) {
    const std::string body = StripComments(text);
    int lineNo = 0;
    // Without a final line break, end is the size of the body, so start moves past it and the loop
    // ends after that line.
    for (size_t start = 0; start <= body.size();) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        ++lineNo;
        const std::string line = Trim(body.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && !each(lineNo, line)) return;
    }
}

namespace {

// Checks one line for known names and well-formed operands, without counting operands for ordinary
// instructions; the translator does that. line is taken by value because the co-issue sign is cut
// off it.
bool CheckInstruction(std::string line, bool pixel, std::string& why) {
    if (!line.empty() && line[0] == '+') line = Trim(line.substr(1)); // co-issue
    size_t sp = 0;
    while (sp < line.size() && !std::isspace(static_cast<unsigned char>(line[sp])))
        ++sp;
    const std::string word = Lower(line.substr(0, sp));
    const std::vector<std::string> operands = SplitOperands(line.substr(sp));
    // Declarations: dcl, dcl_2d, dcl_texcoord0, ...; their one operand is a register.
    if (word.compare(0, 3, "dcl") == 0) {
        if (operands.size() != 1 || !KnownRegister(operands[0])) {
            why = "bad declaration";
            return false;
        }
        return true;
    }
    std::string op = word;
    std::vector<std::string> mods;
    for (size_t u; (u = op.rfind('_')) != std::string::npos;) {
        mods.push_back(op.substr(u + 1));
        op.resize(u);
    }
    // A mnemonic of the other shader kind is unknown here: mova is refused in a pixel shader.
    const bool known = CommonOps().count(op) || (pixel ? PixelOps() : VertexOps()).count(op);
    if (!known) {
        why = "unknown instruction '" + word + "'";
        return false;
    }
    for (const std::string& m : mods)
        if (!KnownModifier(m)) {
            why = "unknown instruction modifier '" + m + "'";
            return false;
        }
    if (op == "def" || op == "defi" || op == "defb") {
        // The register counts too: defb takes it and one value, def and defi take it and four
        // numbers.
        const size_t want = op == "defb" ? 2 : 5;
        bool ok = operands.size() == want && KnownRegister(operands[0]);
        for (size_t k = 1; ok && k < operands.size(); ++k)
            ok = op == "defb" ? (Lower(operands[k]) == "true" || Lower(operands[k]) == "false")
                              : IsNumber(operands[k]);
        if (!ok) why = "bad constant definition";
        return ok;
    }
    if (op == "label" || op == "call" || op == "callnz") {
        if (operands.empty()) {
            why = "missing label";
            return false;
        }
    }
    for (const std::string& o : operands)
        if (!KnownRegister(o)) {
            why = "bad operand '" + o + "'";
            return false;
        }
    return true;
}

} // namespace

// Fills code only on success; every failure leaves it empty and explains itself in messages.
bool Assemble(const std::string& text, const std::string& name, std::vector<uint32_t>& code,
              std::string& messages) {
    code.clear();
    messages.clear();
    bool haveVersion = false, pixel = false;
    uint32_t major = 0, minor = 0;
    int lineNo = 0;
    auto error = [&](const std::string& what) {
        messages += name + "(" + std::to_string(lineNo) + "): error: " + what + "\n";
    };
    ForEachLine(text, [&](int n, const std::string& line) {
        lineNo = n;
        if (!haveVersion) {
            if (!ParseVersion(line, pixel, major, minor)) {
                error("the first instruction must be a shader version (ps_x_x or vs_x_x)");
                // Ends the walk after the first line; the message just added keeps "no shader
                // version" from being reported as well.
                return false;
            }
            haveVersion = true;
            return true;
        }
        std::string why;
        if (!CheckInstruction(line, pixel, why)) error(why);
        return true;
    });
    if (!haveVersion) lineNo = std::max(lineNo, 1);
    if (!haveVersion && messages.empty()) error("no shader version");
    // Must come before TranslateText, which clears messages and would drop what was found so far.
    if (!messages.empty()) return false;
    // What the OpenGL backend cannot translate is refused here, for both backends.
    std::string glsl;
    // The GLSL itself is thrown away; only whether the translation succeeds matters here.
    if (!TranslateText(text, name, glsl, messages)) return false;

    code.push_back((pixel ? kPixelVersionBase : kVertexVersionBase) | major << 8 | minor);
    // The source text, zero-padded to whole dwords, in one comment token.
    const size_t dwords = (text.size() + 4) / 4;
    // The count is shifted up by 16, so at most 15 bits keep it clear of the token's top bit. The
    // longest text that fits is 131067 bytes.
    if (dwords > 0x7FFF) {
        code.clear();
        lineNo = 0;
        error("the shader text is too long");
        return false;
    }
    code.push_back(kCommentOpcode | uint32_t(dwords) << 16);
    std::vector<uint32_t> textWords(dwords, 0);
    std::memcpy(textWords.data(), text.data(), text.size());
    code.insert(code.end(), textWords.begin(), textWords.end());
    code.push_back(kEndToken);
    return true;
}

uint32_t VersionToken(const std::vector<uint32_t>& code) {
    return code.empty() ? 0 : code[0];
}

// The upper half of the first dword tells the shader kind, and the last dword must be the end
// token. At least two dwords are required so that these are not the same one. A null pointer gives
// false.
bool IsPixelShaderCode(const uint32_t* code, size_t dwords) {
    return code && dwords >= 2 && (code[0] & 0xFFFF0000u) == kPixelVersionBase &&
           code[dwords - 1] == kEndToken;
}

bool IsVertexShaderCode(const uint32_t* code, size_t dwords) {
    return code && dwords >= 2 && (code[0] & 0xFFFF0000u) == kVertexVersionBase &&
           code[dwords - 1] == kEndToken;
}

// Undoes the packing in Assemble. An empty result means the code holds no comment token in second
// place, or no text in it.
std::string SourceText(const std::vector<uint32_t>& code) {
    if (code.size() < 3 || (code[1] & 0xFFFF) != kCommentOpcode) return "";
    const size_t dwords = code[1] >> 16;
    // The stored length is checked against the real size before any text is read, so a length that
    // is too large cannot lead past the vector.
    if (2 + dwords > code.size()) return "";
    const char* p = reinterpret_cast<const char*>(&code[2]);
    // Stops at the zero padding, or at the stored length if there is no zero byte.
    return std::string(p, strnlen(p, dwords * 4));
}

} // namespace platform::shader
