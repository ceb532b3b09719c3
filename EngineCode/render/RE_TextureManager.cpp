/*
 * Keeps one list of shared texture nodes and fills them from image files, videos or textures made
 * elsewhere. A request becomes a key that is looked up in the list; on a miss a node is added and
 * then loaded. Deferred work happens where the Direct3D texture is asked for: a marked node
 * reloads there and a playing video uploads its frame. The node made in the manager's constructor
 * has to come first, because slot 0 is what identifies the default. Node and manager point at each
 * other, so freeing a node also takes it out of the list.
 */
#include "render/RE_TextureManager.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/Paths.h"
#include "platform/d3dx9/D3DXTex.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Video.h"

ZORV_DEFINE_CLASS(TextureNodeClass, TEngineObject)
ZORV_DEFINE_CLASS(TextureManagerClass, TEngineObject)

namespace {

// The size test comes first because the unsigned subtraction would wrap for a string shorter than
// the tail. Case matters here, so callers pass upper-cased paths.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string CheckerFile() {
    return DataPath() + "Textures/general\\checker.bmp";
}

// The reader's reason for a refused image file, so that the report says
// what is wrong with the file.
const std::string& ImageReason() {
    return platform::d3dx9::LastImageError();
}

} // namespace

// --- TextureNodeClass ------------------------------------------------------------------

int32_t TextureNodeClass::QueryInterface(const TGUID& iid, void** out) {
    // The cast selects the interface's own base subobject, which has a different address from the
    // TEngineObject part.
    if (iid == IID_IBrelTexture) {
        *out = static_cast<IBrelTexture*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

IDirect3DTexture9* TextureNodeClass::GetD3DTexture() {
    if (needsLoad_) Reload();
    // A playing video shows the frame due, uploaded once per render frame.
    if (video_ && video_->TexRen() && videoFrame_ != RenderFrameCounter().Frame()) {
        videoFrame_ = RenderFrameCounter().Frame();
        video_->TexRen()->Render();
    }
    return texture_.Get();
}

// A null texture leaves desc_ as it was, since there is no surface to read; the default node is
// made this way.
void TextureNodeClass::SetD3DTexture(IDirect3DTexture9* texture) {
    texture_ = D3DRef<IDirect3DTexture9>(texture);
    if (texture) ReadDesc();
}

// Needs a non-null texture_; both callers test it first.
void TextureNodeClass::ReadDesc() {
    D3DRef<IDirect3DSurface9> surf;
    const HRESULT hr = texture_->GetSurfaceLevel(0, surf.ReleaseAndGetAddressOf());
    CheckHResult(hr, "TextureNodeClass.SetTexture: _tex.GetSurfaceLevel(0,surf)", "mhl");
    if (hr == D3D_OK && surf) surf->GetDesc(&desc_);
}

void TextureNodeClass::CreateFromFile(const std::string& key, bool mipmaps, D3DFORMAT format,
                                      const std::string& name, const std::string& file) {
    key_ = key;
    name_ = name;
    mipmaps_ = mipmaps;
    std::string f = file;
    // Extensions are tried only on a path without any dot, data folder included.
    if (f.find('.') == std::string::npos) {
        // Each hit changes f, so the first match wins: once "A.DDS" is chosen, the next test looks
        // for "A.DDS.jpg".
        if (platform::FileExists(f + ".dds")) {
            f += ".DDS";
            format = D3DFMT_UNKNOWN;
        }
        if (platform::FileExists(f + ".jpg")) f += ".JPG";
        if (platform::FileExists(f + ".bmp")) f += ".BMP";
        if (platform::FileExists(f + ".avi")) f += ".AVI";
    }
    // The checker replaces f before file_ is stored, so a later reload reads the checker again
    // even if the missing file has appeared since.
    if (!platform::FileExists(f)) {
        WriteErrLog("TEXTURE NOT FOUND: " + f);
        f = CheckerFile();
    }
    mipLevels_ = mipmaps ? 0 : 1;
    file_ = f;
    if (platform::FileExists(f) && EndsWith(platform::UpperAscii(f), ".AVI")) {
        // A node that already has a video renderer loads into it again instead of making a second
        // one.
        if (!video_) video_ = new VideoRendererClass();
        video_->Load(f);
        video_->SetLoop(true);
        video_->Play();
        SetD3DTexture(video_->GetTexture());
        mipLevels_ = 1;
        needsLoad_ = false;
        return;
    }

    uint32_t width = 0, height = 0;
    // With a hint of 1, a 300x200 image is requested at 300x200; with a hint of 0, both sizes stay
    // 0 and D3DX would round up to 512x256.
    if (sizeHint_ > 0) {
        D3DXIMAGE_INFO info{};
        const HRESULT hr = D3DXGetImageInfoFromFileA(f.c_str(), &info);
        CheckHResult(hr, "D3DXGetImageInfoFromFile: " + f + ": " + ImageReason(), "mhl");
        if (hr != D3D_OK) return;
        width = info.Width;
        height = info.Height;
    }
    // A .dds found by probing arrives as D3DFMT_UNKNOWN and passes through unchanged.
    if ((format == D3DFMT_R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5) &&
        platform::UpperAscii(f).find("/FX/") == std::string::npos)
        format = D3DFMT_DXT1;

    // The old texture is let go before the load, so a failure leaves the node empty rather than
    // showing an outdated image.
    texture_ = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileExA(
        d3dd.Get(), f.c_str(), width, height, mipLevels_, 0, format, D3DPOOL_MANAGED, D3DX_DEFAULT,
        D3DX_DEFAULT, 0, nullptr, nullptr, texture_.ReleaseAndGetAddressOf());
    CheckHResult(hr,
                 "Failed TextureNodeClass.CreateFromFile: d3dxCreateTextureFromFile(" + f +
                     "): " + ImageReason(),
                 "mhl");
    if (hr != D3D_OK || !texture_) {
        texture_ = nullptr;
        return;
    }
    ReadDesc();
    needsLoad_ = false;
}

// The flag is cleared before the attempt, so a failing file is not read again at every request for
// the texture. Nodes without a file, such as registered render targets, keep the texture they
// have, and videos go on playing.
void TextureNodeClass::Reload() {
    needsLoad_ = false;
    if (file_.empty() || EndsWith(platform::UpperAscii(file_), ".AVI")) return;
    // The format in use is passed on, not the one first requested: a texture converted to DXT1 is
    // reloaded as DXT1.
    const D3DFORMAT format = desc_.Format;
    texture_ = nullptr;
    CreateFromFile(key_, mipmaps_, format, name_, platform::UpperAscii(file_));
}

// A node whose load failed has no texture and is therefore not marked.
void TextureNodeClass::MarkForReload() {
    if (texture_ && !key_.empty()) needsLoad_ = true;
}

void TextureNodeClass::Free() {
    if (video_) video_->Free();
    video_ = nullptr;
    texture_ = nullptr;
    if (manager_) manager_->RemoveNode(this);
    TEngineObject::Free();
}

// --- TextureManagerClass ---------------------------------------------------------------

TextureManagerClass::TextureManagerClass() {
    IBrelTexture* def = nullptr;
    RegisterTexture("", nullptr, def);
}

int32_t TextureManagerClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ITextureManager) {
        *out = static_cast<ITextureManager*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

std::string TextureManagerClass::KeyOf(const std::string& name) {
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    n = platform::UpperAscii(n);
    // 9 is the length of "TEXTURES/". For "Data\Textures\a\b.dds" the match is at 5, so the text
    // from 14 on, "A/B.DDS", is kept and put below the data path.
    const size_t at = n.find("TEXTURES/");
    if (at != std::string::npos) n = n.substr(at + 9);
    return platform::UpperAscii(DataPath() + "TEXTURES/" + n);
}

void TextureManagerClass::GetTexture(const std::string& name, D3DFORMAT format, bool mipmaps,
                                     IBrelTexture*& out) {
    LoadTexture(name, 1, format, mipmaps, out);
}

void TextureManagerClass::LoadTexture(const std::string& name, int32_t sizeHint, D3DFORMAT format,
                                      bool mipmaps, IBrelTexture*& out) {
    const std::string key = KeyOf(name);
    for (TextureNodeClass* n : nodes_)
        if (n && n->GetPath() == key) {
            out = n;
            return;
        }
    TextureNodeClass* node = new TextureNodeClass(this);
    // The hint must be set before CreateFromFile, which reads it. The node joins the list whether
    // or not its load succeeds, so a later request for the key finds it and starts no second load.
    node->SetSizeHint(sizeHint);
    nodes_.push_back(node);
    node->CreateFromFile(key, mipmaps, format, name, key);
    out = node;
}

// The list is not searched first, so each call adds a node, even for a name already registered.
void TextureManagerClass::RegisterTexture(const std::string& name, IDirect3DTexture9* texture,
                                          IBrelTexture*& out) {
    TextureNodeClass* node = new TextureNodeClass(this);
    node->SetKey(name);
    node->SetD3DTexture(texture);
    nodes_.push_back(node);
    out = node;
}

bool TextureManagerClass::RE_FindTextureByFileName(const std::string& name, IBrelTexture*& out) {
    for (TextureNodeClass* n : nodes_) {
        if (!n) {
            ReportError("TextureManagerClass.RE_FindTextureByFileName: tnode = nil", "mhl");
            return false;
        }
        // This compares the name as first requested, not the key, so "a\b" does not match "a/b"
        // although both load as one node.
        if (platform::SameTextAscii(n->GetName(), name)) {
            out = n;
            return true;
        }
    }
    WriteLog("--------------------------begin texes[]--------------------------");
    WriteLog("try to find \"" + name + "\" in: ");
    for (TextureNodeClass* n : nodes_)
        WriteLog(n->GetName());
    WriteLog("--------------------------end texes[]--------------------------");
    return false;
}

void TextureManagerClass::RE_ReloadTexture(const std::string& name) {
    IBrelTexture* t = nullptr;
    if (!RE_FindTextureByFileName(name, t)) {
        ReportError("TextureManagerClass.RE_ReloadTexture: tex not found: " + name, "mhl");
        return;
    }
    t->Reload();
}

IBrelTexture* TextureManagerClass::GetDefaultTexture() {
    return nodes_.empty() ? nullptr : nodes_[0];
}

void TextureManagerClass::InvalidateAll() {
    ClearTextureCache();
    for (size_t i = 1; i < nodes_.size(); ++i)
        if (nodes_[i]) nodes_[i]->MarkForReload();
}

// Later nodes move down one place, so indices and iterators into the list do not survive this
// call.
void TextureManagerClass::RemoveNode(TextureNodeClass* node) {
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
}

void TextureManagerClass::Free() {
    // The loop ends only because each node's Free calls RemoveNode; going from the back, it frees
    // the default node last.
    while (!nodes_.empty())
        nodes_.back()->Free(); // each node leaves the list
    TEngineObject::Free();
}

namespace {
// Made on first use and never freed: the program keeps it to the end.
TextureManagerClass* manager = nullptr;
} // namespace

TextureManagerClass* TextureManager() {
    if (!manager) manager = new TextureManagerClass();
    return manager;
}

void ResetTextureManagerForTests() {
    if (manager) manager->Free();
    manager = nullptr;
}
