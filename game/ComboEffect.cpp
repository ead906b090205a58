/*
 * Feeds the game's hit events into a counter and draws the running count just before a frame is
 * presented, as text or as a picture. Drawing objects belong to the device context and are kept
 * here as integer ids, with 0 for none. LoadResources fills the ids when the device is
 * initialized, Resource turns an id into a pointer for one use, and ReleaseResources gives the
 * objects back. While d3d9_ is null, Draw does nothing.
 */
#include "game/ComboEffect.h"

#include <d3dx9.h>

#include <cstdio>
#include <cstring>

#include "framework/ComPtr.h"
#include "framework/TextEncoding.h"

#undef CreateFont

using namespace PluginSDK;

namespace {

// Gives null for a null context, an id of 0 or a failed lookup. The cast is unchecked, so T must
// be the type the id was created as.
template <class T>
ComPtr<T> Resource(ID3D9Context* d3d9, int32_t id)
{
    ComPtr<IUnknown> object;
    if (d3d9 && id)
        d3d9->GetResource(id, object.Receive(), nullptr, 0);
    return ComPtr<T>(static_cast<T*>(object.Get()));
}

// Copies unit by unit, which keeps surrogate pairs whole because wchar_t has 16 bits on Windows.
std::wstring Wide(const std::string& utf8)
{
    const std::u16string wide = nexil::Utf8ToUtf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

} // namespace

// The settings are held by reference, so mode, position, colour and time limit are read afresh at
// each use. Font name, size and weight take effect only when the font is made again.
ComboEffect::ComboEffect(PluginSDK::IContext* context, NexilConfig::Combo& settings)
    : context_(context), settings_(settings)
{
    for (const char* name :
         {"ID3D9Context_Initialized", "PlayerCtrled", "CharacterHit", "AboutToPresentScreen", "GameUpdate"}) {
        RefPtr<EventHandlerImpl<ComboEffect>> handler(new EventHandlerImpl<ComboEffect>(this, &ComboEffect::OnEvent));
        if (Subscribe(context_, handler.Get(), name))
            handlers_.push_back(handler);
    }
}

ComboEffect::~ComboEffect()
{
    // The handlers point at this object, so they are released before the resources that drawing
    // needs.
    handlers_.clear();
    ReleaseResources();
}

int32_t ComboEffect::OnEvent(ComboEffect* self, const char* eventName, IVariantMap* args)
{
    if (std::strcmp(eventName, "ID3D9Context_Initialized") == 0) {
        self->LoadResources();
    } else if (std::strcmp(eventName, "PlayerCtrled") == 0) {
        int32_t id = 0;
        if (MapGetInt(args, "id", &id))
            self->counter_.OnPlayerControlled(id);
    } else if (std::strcmp(eventName, "CharacterHit") == 0) {
        int32_t source = 0, pose = 0;
        // Both values must be present; a hit event lacking either is not counted.
        if (MapGetInt(args, "sourceID", &source) && MapGetInt(args, "sourcePose", &pose))
            self->counter_.OnHit(source, pose);
    } else if (std::strcmp(eventName, "GameUpdate") == 0) {
        float delta = 0.0f;
        if (MapGetFloat(args, "delta", &delta))
            self->counter_.OnGameUpdate(delta, self->settings_.durationLimit);
    } else if (std::strcmp(eventName, "AboutToPresentScreen") == 0) {
        self->Draw();
    }
    return 1;
}

void ComboEffect::LoadResources()
{
    // The event can come again. The old ids must go back while d3d9_ still refers to the context
    // that made them, so this precedes the new lookup.
    ReleaseResources();
    d3d9_ = GetServiceAs<ID3D9Context>(context_, "ID3D9Context", "ID3D9Context");
    RefPtr<IString> assets;
    if (!d3d9_ || !context_->GetAssetDirectory(assets.Receive()))
        return;
    const std::string directory = ReadUtf8(assets.Get());
    // A map that cannot be read does not stop loading: the names stay as they were, and a pose
    // without a name is shown by its count alone.
    combo::ReadPoseMap(directory + "\\PoseMap.txt", &poseNames_);
    char path[1024];
    for (int i = 0; i < 10; ++i) {
        std::snprintf(path, sizeof(path), "%s\\combo\\combo%d.png", directory.c_str(), i);
        // The array index equals the digit in the picture, which DrawCounterPicture relies on.
        digits_[static_cast<size_t>(i)] = LoadComboImage(path, kDigitSize, kDigitSize);
    }
    std::snprintf(path, sizeof(path), "%s\\combo\\fire.png", directory.c_str());
    background_ = LoadComboImage(path, kBackgroundWidth, kBackgroundHeight);
    sprite_ = d3d9_->CreateSprite();
    CreateComboFont();
}

int32_t ComboEffect::LoadComboImage(const std::string& path, UINT width, UINT height)
{
    // One mip level in the managed pool, whose contents Direct3D restores after a device reset.
    const int32_t id = d3d9_->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ComPtr<IDirect3DTexture9> texture = Resource<IDirect3DTexture9>(d3d9_.Get(), id);
    ComPtr<IDirect3DSurface9> level;
    // A missing file leaves the texture as it was made.
    if (texture && SUCCEEDED(texture->GetSurfaceLevel(0, level.Receive())))
        D3DXLoadSurfaceFromFileW(level.Get(), nullptr, nullptr, Wide(path).c_str(), nullptr, D3DX_DEFAULT, 0, nullptr);
    return id;
}

void ComboEffect::CreateComboFont()
{
    int32_t width = 0, height = 0;
    d3d9_->GetBackBufferSize(&width, &height);
    RefPtr<IString> face = MakeString(context_, settings_.fontName.c_str());
    // The font size is meant for a height of 720 and grows with the back buffer: size 36 at height
    // 1080 becomes 36 * 1080 / 720 = 54.
    font_ = d3d9_->CreateFont(static_cast<INT>(settings_.fontSize * height / 720.0), 0,
                              static_cast<UINT>(settings_.fontWeight), 1, FALSE, 1, 0, 0, 0, face.Get());
}

void ComboEffect::ReleaseResources()
{
    // After the device context's shutdown the resources went with the device.
    ComPtr<IDirect3DDevice9> device;
    if (d3d9_)
        d3d9_->GetDevice(device.Receive());
    if (device) {
        for (int32_t id : digits_)
            if (id)
                d3d9_->ReleaseResource(id);
        for (int32_t id : {background_, sprite_, font_})
            if (id)
                d3d9_->ReleaseResource(id);
    }
    // Cleared whether or not anything was released, so a stale id is neither released twice nor
    // looked up in a later device context.
    digits_.fill(0);
    background_ = sprite_ = font_ = 0;
    d3d9_.Reset();
}

void ComboEffect::Draw()
{
    if (!d3d9_)
        return;
    // A nonzero value asks for the font to be rebuilt from the current settings. It is cleared
    // afterwards so this happens once and not in every frame, and it is handled before the Active
    // test, so it also works while no count is showing.
    if (settings_.reserved) {
        if (font_)
            d3d9_->ReleaseResource(font_);
        font_ = 0;
        CreateComboFont();
        settings_.reserved = 0;
    }
    if (!counter_.Active())
        return;
    ComPtr<IDirect3DDevice9> device;
    d3d9_->GetDevice(device.Receive());
    if (!device)
        return;
    int32_t width = 0, height = 0;
    d3d9_->GetBackBufferSize(&width, &height);
    // BeginScene fails when a scene is already open. Drawing then goes into that scene, and ending
    // it is left to whoever began it.
    const bool ownScene = SUCCEEDED(device->BeginScene());
    if (settings_.mode == NexilConfig::ComboText)
        DrawCounterText(width, height);
    else if (settings_.mode == NexilConfig::ComboShape)
        DrawCounterPicture(device.Get(), width, height);
    if (ownScene)
        device->EndScene();
}

void ComboEffect::DrawCounterText(int32_t width, int32_t height)
{
    ComPtr<ID3DXFont> font = Resource<ID3DXFont>(d3d9_.Get(), font_);
    if (!font)
        return;
    const std::u16string text = combo::ComboText(counter_.Hits(), poseNames_);
    const std::wstring wide(text.begin(), text.end());
    // Positions are fractions of the back buffer: 0.5 at width 1280 starts the text at 640. Format
    // 0 aligns it to the top left and clips it at the rectangle's edges.
    RECT rect = {static_cast<LONG>(width * settings_.position[0]), static_cast<LONG>(height * settings_.position[1]),
                 width, height};
    font->DrawTextW(nullptr, wide.c_str(), -1, &rect, 0, settings_.fontColor);
}

void ComboEffect::DrawCounterPicture(IDirect3DDevice9* device, int32_t width, int32_t height)
{
    ComPtr<ID3DXSprite> sprite = Resource<ID3DXSprite>(d3d9_.Get(), sprite_);
    if (!sprite)
        return;
    // Depth testing is switched off so the game's depth buffer cannot hide the picture. The old
    // value is put back at the end, even if Begin fails, because the game goes on using the same
    // device.
    DWORD zEnable = 0;
    device->GetRenderState(D3DRS_ZENABLE, &zEnable);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    if (SUCCEEDED(sprite->Begin(D3DXSPRITE_ALPHABLEND))) {
        const float scale = height / 720.0f;
        const D3DXVECTOR2 scaling(scale, scale);
        // Pieces are laid out for a height of 720, then scaled and moved. At 1920 by 1080 with a
        // horizontal position of 0.1, a piece at x 86 lands at 86 * 1.5 + 192 = 321.
        const D3DXVECTOR2 translation(width * settings_.position[0], height * settings_.position[1]);
        D3DXMATRIX transform;
        D3DXMatrixTransformation2D(&transform, nullptr, 0.0f, &scaling, nullptr, 0.0f, &translation);
        sprite->SetTransform(&transform);
        for (const combo::PicturePiece& piece : combo::ComboPicture(counter_.Count())) {
            // The background marker is not a digit, so it is tested before the value is used as an
            // index.
            const int32_t id = piece.image == combo::PicturePiece::kBackground
                ? background_
                : digits_[static_cast<size_t>(piece.image)];
            ComPtr<IDirect3DTexture9> texture = Resource<IDirect3DTexture9>(d3d9_.Get(), id);
            const D3DXVECTOR3 at(piece.x, piece.y, 0.0f);
            if (texture)
                sprite->Draw(texture.Get(), nullptr, nullptr, &at, 0xFFFFFFFF);
        }
        sprite->Flush();
        sprite->End();
    }
    device->SetRenderState(D3DRS_ZENABLE, zEnable);
}
