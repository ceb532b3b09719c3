// The texture manager: every texture of the game, loaded once and shared.
//
// A texture is found by its key, the upper-cased path below the data folder's
// "TEXTURES/" directory (backslashes become slashes, any leading part up to
// "TEXTURES/" is dropped), so "a\b" and "A/B" are one node. The first request
// for a key loads it; later requests get that node whatever format or mip-map
// switch they ask for. A name without extension is tried as .dds (then in the
// file's own format), .jpg, .bmp and .avi, in this order, unless the path
// (data folder included) holds a "."; a file that is not found is logged
// ("TEXTURE NOT FOUND: ") and replaced by the checker texture, which the node
// then keeps as its file. The colour formats R8G8B8, X8R8G8B8 and R5G6B5 load
// as DXT1 except below "/FX/". A file ending in ".AVI" is a video texture: the
// node plays it, looping, through a video renderer it owns, and the frame due
// is uploaded the first time the texture is asked for in a render frame.
//
// Entry 0 is the default node: no name, no texture; a stage holding it draws
// with no texture bound. InvalidateAll marks every file texture for reload,
// which happens the next time its Direct3D texture is asked for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"

// {49182A4D-BC9B-44A1-A620-FF80FD8544E5}
constexpr TGUID IID_IBrelTexture = {
    0x49182A4D, 0xBC9B, 0x44A1, {0xA6, 0x20, 0xFF, 0x80, 0xFD, 0x85, 0x44, 0xE5}};
// {80800868-3AFD-4B54-B524-421DB76CFFB4}
constexpr TGUID IID_ITextureManager = {
    0x80800868, 0x3AFD, 0x4B54, {0xB5, 0x24, 0x42, 0x1D, 0xB7, 0x6C, 0xFF, 0xB4}};

// A cached texture.
class IBrelTexture {
public:
    virtual TEngineObject* GetObject() = 0;
    // The key.
    virtual const std::string& GetPath() = 0;
    // The file loaded (after extension probing or the fall-back).
    virtual const std::string& GetFileName() = 0;
    // The name as the caller gave it.
    virtual const std::string& GetName() = 0;
    // The level count asked of D3DX: 1 without mip-maps, 0 (a full chain) with them.
    virtual uint32_t GetMipLevels() = 0;
    // The level-0 surface description.
    virtual const D3DSURFACE_DESC* GetSurfaceDesc() = 0;
    // Reloads first when the node is marked for reload.
    virtual IDirect3DTexture9* GetD3DTexture() = 0;
    // Keeps a reference of its own and reads the level-0 description.
    virtual void SetD3DTexture(IDirect3DTexture9* texture) = 0;
    virtual void CreateFromFile(const std::string& key, bool mipmaps, D3DFORMAT format,
                                const std::string& name, const std::string& file) = 0;
    virtual void Reload() = 0;
    virtual void Reserved() = 0;
    // Marks the node for reload when it has a texture and a key.
    virtual void MarkForReload() = 0;
    virtual void SetSizeHint(int32_t hint) = 0;

protected:
    ~IBrelTexture() = default;
};

class ITextureManager {
public:
    // LoadTexture with size hint 1.
    virtual void GetTexture(const std::string& name, D3DFORMAT format, bool mipmaps,
                            IBrelTexture*& out) = 0;
    // A size hint above 0 loads at the image's own width and height; 0 lets
    // D3DX choose (the sizes rounded up to powers of two).
    virtual void LoadTexture(const std::string& name, int32_t sizeHint, D3DFORMAT format,
                             bool mipmaps, IBrelTexture*& out) = 0;
    // Wraps an existing texture (a render target) in a new node keyed by the name.
    virtual void RegisterTexture(const std::string& name, IDirect3DTexture9* texture,
                                 IBrelTexture*& out) = 0;
    // The first node whose name equals the given one ignoring case; when none
    // does, the plain log lists the names and the result is false.
    virtual bool RE_FindTextureByFileName(const std::string& name, IBrelTexture*& out) = 0;
    // Reloads the named texture from its file; an unknown name is fatal.
    virtual void RE_ReloadTexture(const std::string& name) = 0;
    virtual IBrelTexture* GetDefaultTexture() = 0;
    // Clears the device's texture cache and marks every node but the default
    // one for reload.
    virtual void InvalidateAll() = 0;

protected:
    ~ITextureManager() = default;
};

class TextureManagerClass;
class VideoRendererClass;

class TextureNodeClass : public TEngineObject, public IBrelTexture {
    ZORV_ENGINE_CLASS(TextureNodeClass)
public:
    TextureNodeClass() = default;
    explicit TextureNodeClass(TextureManagerClass* manager) : manager_(manager) {}

    TEngineObject* GetObject() override { return this; }
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    const std::string& GetPath() override { return key_; }
    const std::string& GetFileName() override { return file_; }
    const std::string& GetName() override { return name_; }
    uint32_t GetMipLevels() override { return mipLevels_; }
    const D3DSURFACE_DESC* GetSurfaceDesc() override { return &desc_; }
    IDirect3DTexture9* GetD3DTexture() override;
    void SetD3DTexture(IDirect3DTexture9* texture) override;
    void CreateFromFile(const std::string& key, bool mipmaps, D3DFORMAT format,
                        const std::string& name, const std::string& file) override;
    void Reload() override;
    void Reserved() override {}
    void MarkForReload() override;
    void SetSizeHint(int32_t hint) override { sizeHint_ = hint; }

    void SetKey(const std::string& key) { key_ = key; }
    bool NeedsLoad() const { return needsLoad_; }
    int32_t SizeHint() const { return sizeHint_; }
    bool Mipmaps() const { return mipmaps_; }
    // The texture without reloading (tests and diagnostics).
    IDirect3DTexture9* Texture() const { return texture_.Get(); }
    // The video renderer of a video texture, else null.
    VideoRendererClass* Video() const { return video_; }

    // Releases the texture and leaves the manager's list.
    void Free() override;

private:
    void ReadDesc();

    TextureManagerClass* manager_ = nullptr;
    D3DRef<IDirect3DTexture9> texture_;
    std::string name_;
    std::string key_;
    std::string file_;
    D3DSURFACE_DESC desc_{};
    uint32_t mipLevels_ = 1;
    bool needsLoad_ = true;
    bool mipmaps_ = false;
    int32_t sizeHint_ = 1;
    VideoRendererClass* video_ = nullptr;
    uint64_t videoFrame_ = ~0ull;
};

class TextureManagerClass : public TEngineObject, public ITextureManager {
    ZORV_ENGINE_CLASS(TextureManagerClass)
public:
    // Registers the default node.
    TextureManagerClass();
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    void GetTexture(const std::string& name, D3DFORMAT format, bool mipmaps,
                    IBrelTexture*& out) override;
    void LoadTexture(const std::string& name, int32_t sizeHint, D3DFORMAT format, bool mipmaps,
                     IBrelTexture*& out) override;
    void RegisterTexture(const std::string& name, IDirect3DTexture9* texture,
                         IBrelTexture*& out) override;
    bool RE_FindTextureByFileName(const std::string& name, IBrelTexture*& out) override;
    void RE_ReloadTexture(const std::string& name) override;
    IBrelTexture* GetDefaultTexture() override;
    void InvalidateAll() override;

    // The key a name gives: data path + "TEXTURES/" + the name's part below
    // "TEXTURES/", upper-cased, backslashes as slashes.
    static std::string KeyOf(const std::string& name);
    const std::vector<TextureNodeClass*>& Nodes() const { return nodes_; }
    size_t Count() const { return nodes_.size(); }
    void RemoveNode(TextureNodeClass* node);
    // Frees every node (tests only: the program keeps its manager).
    void Free() override;

private:
    std::vector<TextureNodeClass*> nodes_;
};

// The one manager of the program, made on first use and kept to the end.
TextureManagerClass* TextureManager();
// Tests start again: the manager and its nodes are freed, the next call of
// TextureManager makes a new one.
void ResetTextureManagerForTests();
