// The Direct3D 9 device wrapper: the object the device context hands out
// from GetActiveDevice once it is installed, standing between everything that
// draws through it (the DirectDraw and Direct3D 6 emulation) and the real
// device. It passes almost every call through; its Present ends the frame,
// SetTransform goes through the widescreen projection fix, SetTexture is
// recorded for GetTexture, and linear minification on stage 0 becomes
// anisotropic.
//
// The slots are IDirect3DDevice9's 119 in their order, then one of its own
// (119) answering the real device. References are counted at the real
// device: AddRef and Release pass through, so the wrapper is never deleted
// through them; its owner (the widescreen service) deletes it.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <type_traits>
#include <vector>

#include "sdk/ID3D9Context.h"
#include "sdk/IContext.h"
#include "sdk/PluginHelpers.h"

// Puts a full Direct3D 9 device interface in front of one real device, so code holding a plain
// IDirect3DDevice9 pointer can use it unchanged. Make builds the object from the real device and
// the widescreen service, and from then on calls arrive through the virtual slots. A few calls
// share state: the stage textures, the projection and the members used around a frame. The raw
// device, texture and owner pointers are not counted, so their lifetimes are kept by the device
// context, the real device's own bindings and the widescreen service. The assertions at the end
// guard the vtable layout at compile time.
class CWidescreen;
// The enhanced renderer, which would take every user-pointer draw as a draw
// record; it does not exist yet, so draws go straight to the real device.
class Renderer;

// There is a single base, so the object has one vtable and its address is also the address of its
// IDirect3DDevice9. The slots of the overrides come from the SDK's declaration, so reordering them
// here changes nothing, while a new virtual method would add a slot. The SDK's methods are pure
// virtual, so leaving one out makes the class abstract and Make can no longer create it.
class m_IDirect3DDevice9 final : public IDirect3DDevice9 {
public:
    // Valid indexes into stageTextures_ are 0 to 15. Direct3D 9 also accepts sampler numbers above
    // that range, such as D3DVERTEXTEXTURESAMPLER0 (257), which have no entry in the array.
    static constexpr DWORD kStages = 16; // the stages whose textures are recorded

    // `widescreen` is the wrapper's owner (not counted); `context` raises
    // the frame's events.
    m_IDirect3DDevice9(IDirect3DDevice9* real, PluginSDK::IContext* context, CWidescreen* widescreen);
    // Not virtual: a virtual destructor would take slots after 119. Touches
    // no device: the real one may be gone when the owner deletes the wrapper.
    ~m_IDirect3DDevice9();
    // A copy would share the same uncounted pointers and carry its own record of the bound
    // textures, which would go stale as soon as the other object changed a stage.
    m_IDirect3DDevice9(const m_IDirect3DDevice9&) = delete;
    m_IDirect3DDevice9& operator=(const m_IDirect3DDevice9&) = delete;

    // The maker InstallDeviceWrapper calls; userData is the widescreen
    // service. The wrapper it returns holds no reference of its own: the
    // device context's reference to the real device becomes the wrapper's.
    static IDirect3DDevice9* PLUGINSDK_CALL Make(IDirect3DDevice9* real, void* widescreen);

    // By COM's rules a successful call returns a counted pointer, so it needs a matching Release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // The number returned is the real device's count. Once it reaches zero real_ points at a
    // destroyed object although the wrapper still exists, so no device call may follow.
    ULONG STDMETHODCALLTYPE Release() override;
    // Reports D3DERR_DEVICELOST while the device cannot be restored and D3DERR_DEVICENOTRESET once
    // Reset may be tried, so callers poll this before Reset.
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    // The returned interface carries a reference that the caller must release.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3D9) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                                  IDirect3DSurface9* cursorBitmap) override;
    void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override;
    // The result is the cursor's previous visibility, not a success code, so FALSE does not mean
    // failure.
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentationParameters,
                                                        IDirect3DSwapChain9** swapChain) override;
    // A swap chain has a Present of its own, so presenting through the returned object does not
    // enter this device's Present slot.
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    // Direct3D 9 requires D3DPOOL_DEFAULT resources, extra swap chains and state blocks to be
    // released first, or the call fails. A successful reset also returns device state to its
    // defaults and unbinds the textures, so stageTextures_ matches the device afterwards only if
    // it is cleared too.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
    // Must come after EndScene, since presenting inside a scene fails. Null rectangles mean the
    // whole surface, and a null window means the one named in the presentation parameters.
    HRESULT STDMETHODCALLTYPE Present(const RECT* srcRect, const RECT* dstRect, HWND dstWindowOverride,
                                      const RGNDATA* dirtyRegion) override;
    // Adds a reference to the surface. A caller that keeps it makes a later Reset fail.
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** backBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enableDialogs) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    // A levels value of 0 asks for the whole mipmap chain: a 256 by 64 texture gets 9 levels, from
    // 256 down to 1. On a 9Ex device D3DPOOL_MANAGED is refused, so the pool a caller may pass
    // depends on how the device was made.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool,
                                                  IDirect3DVolumeTexture9** volumeTexture,
                                                  HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture,
                                                HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) override;
    // The length is in bytes, not indexes: six D3DFMT_INDEX16 indexes need 12.
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                                 BOOL lockable, IDirect3DSurface9** surface,
                                                 HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                        D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                                        BOOL discard, IDirect3DSurface9** surface,
                                                        HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* srcSurface, const RECT* srcRect,
                                            IDirect3DSurface9* dstSurface, const POINT* dstPoint) override;
    // The source must be in system memory and the destination in the default pool. Just the
    // regions marked dirty in the source need to be copied.
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* sourceTexture,
                                            IDirect3DBaseTexture9* destinationTexture) override;
    // The destination must be a system memory surface with the size and format of the render
    // target. The call waits for the GPU to finish, so using it every frame is costly.
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                                  IDirect3DSurface9* destSurface) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* srcSurface, const RECT* srcRect,
                                          IDirect3DSurface9* dstSurface, const RECT* dstRect,
                                          D3DTEXTUREFILTERTYPE filter) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    // Setting target 0 also resets the viewport to the whole of the new surface, so a custom
    // viewport has to be set after this call, not before. Target 0 cannot be null, while the
    // higher indexes accept null to disable them.
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override;
    // Scenes cannot be nested: a second BeginScene before EndScene fails.
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    // With a count of 0 and null rects the whole viewport is cleared. The cleared area is clipped
    // to the viewport, so a small one leaves the rest of the target untouched.
    HRESULT STDMETHODCALLTYPE Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override;
    // Because the projection passes through the widescreen fix, the matrix the real device holds
    // may differ from the one the caller gave. Code comparing or restoring projections has to
    // allow for that.
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    // A device created with D3DCREATE_PUREDEVICE refuses to read back transforms, so a caller must
    // check the result before using the matrix.
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override;
    // Enabling an index that was never given to SetLight makes Direct3D create a default
    // directional light there instead of failing.
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
    // Reads four floats a, b, c, d and keeps points where ax + by + cz + dw is at least 0: (0, 1,
    // 0, -5) with w = 1 keeps y of 5 and above. The plane has no effect until its bit is set in
    // D3DRS_CLIPPLANEENABLE.
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** sb) override;
    // Until EndStateBlock, the state calls a block can hold are gathered into it instead of taking
    // effect. Recordings cannot be nested.
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** sb) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* clipStatus) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* clipStatus) override;
    // Direct3D's contract gives the caller a reference to release, or null for an empty stage. The
    // record holds uncounted pointers, so a reference for the caller has to be added when
    // answering from it.
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    // Null unbinds the stage. The real device keeps its own reference to a bound texture, which is
    // what lets the record go without one: an entry stays valid while that texture remains bound.
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    // On stage 0 the device's minification filter can read as D3DTEXF_ANISOTROPIC although the
    // caller set D3DTEXF_LINEAR.
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    // For example, D3DSAMP_MINFILTER with D3DTEXF_LINEAR (2) on sampler 0 becomes
    // D3DTEXF_ANISOTROPIC (3), while the same request on sampler 1 stays linear. The degree of
    // anisotropy is a separate state, D3DSAMP_MAXANISOTROPY.
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* numPasses) override;
    // No length is passed: the array must hold 256 entries.
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT paletteNumber) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* paletteNumber) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override;
    // Switching has meaning on a device created with mixed vertex processing.
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL software) override;
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float segments) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    // The count is of primitives, not vertices: a triangle strip of 4 vertices is 2 primitives.
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex,
                                            UINT primitiveCount) override;
    // baseVertexIndex is added to each index, and minVertexIndex is relative to it: a base of 100,
    // a minimum of 0 and 4 vertices cover vertices 100 to 103.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex,
                                                   UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                                   UINT primCount) override;
    // The vertex count is not passed and follows from the type: n triangles take 3n vertices as a
    // list and n + 2 as a strip or fan. The data is consumed during the call, so the caller may
    // reuse its memory afterwards. Direct3D leaves stream 0 unset, so a buffer bound there must be
    // set again.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* data,
                                              UINT stride) override;
    // Here the vertex count is given, and data points at vertex 0 even when minVertexIdx is
    // higher. The call leaves both stream 0 and the index buffer unset.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIdx,
                                                     UINT vertexCount, UINT primitiveCount, const void* indexData,
                                                     D3DFORMAT indexFormat, const void* data, UINT stride) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT srcStartIndex, UINT destIndex, UINT vertexCount,
                                              IDirect3DVertexBuffer9* destBuffer,
                                              IDirect3DVertexDeclaration9* vertexDecl, DWORD flags) override;
    // The array has no length argument and must end with D3DDECL_END.
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
    // An FVF code and a vertex declaration are two ways to set the same thing, so whichever is set
    // last replaces the other.
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override;
    // The count is in registers of four floats, so 4 reads 16 floats, enough for one matrix.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT startRegister, const float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT startRegister, float* constantData,
                                                       UINT vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT startRegister, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT startRegister, int* constantData,
                                                       UINT vector4iCount) override;
    // Boolean registers hold one value each, so here the count equals the number of BOOLs read,
    // unlike the float and integer versions.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                              UINT stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData,
                                              UINT* offsetInBytes, UINT* stride) override;
    // Used for instancing. The divider persists across draws, so it must go back to 1 before
    // ordinary drawing.
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT streamNumber, UINT divider) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT streamNumber, UINT* divider) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indexData) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indexData) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT startRegister, const float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT startRegister, float* constantData,
                                                      UINT vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT startRegister, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT startRegister, int* constantData,
                                                      UINT vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segmentCount,
                                            const D3DRECTPATCH_INFO* patchInfo) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segmentCount,
                                           const D3DTRIPATCH_INFO* patchInfo) override;
    // Frees a patch cached under a nonzero handle by DrawRectPatch or DrawTriPatch. Handle 0 in
    // those calls means nothing is cached.
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override;
    // A null query pointer creates nothing and just tells whether the type is supported.
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // Slot 119: the real device, without a reference added.
    virtual IDirect3DDevice9* STDMETHODCALLTYPE GetRealDevice();

    // Lends the pointer held by deviceContext_. A caller that needs it beyond the wrapper's
    // lifetime must take its own reference.
    PluginSDK::ID3D9Context* DeviceContext() const { return deviceContext_.Get(); }
    // Starts as null, so callers must test the result before using it.
    Renderer* CurrentRenderer() const { return renderer_; }

private:
    // The widescreen fixes of the game's interface meshes, by the first
    // vertex's x: a wider projection for this draw, or moved vertices.
    bool FixInterfaceMesh(const void* vertices, UINT vertexCount, const D3DMATRIX& projection);

    IDirect3DDevice9* real_;                 // not counted: the device context's reference is ours
    // Null means the device is not on the 9Ex path, so it must be tested before a 9Ex method is
    // called. It names the same object as real_ and must not be released separately.
    IDirect3DDevice9Ex* extended_ = nullptr; // the same object on the 9Ex path, not counted
    // Members are destroyed in reverse order, so the handlers in handlers_ are let go before this
    // reference.
    PluginSDK::RefPtr<PluginSDK::ID3D9Context> deviceContext_;
    PluginSDK::IContext* context_;
    CWidescreen* widescreen_;                                           // the owner, not counted
    // Each element holds a reference until the vector is cleared. As a member the vector keeps its
    // capacity between uses, which avoids repeated allocation.
    std::vector<PluginSDK::RefPtr<PluginSDK::IEventHandler>> handlers_; // none of its own
    // Starts with each stage empty. Entries must not be released from here, nor used once the
    // device has dropped the texture.
    IDirect3DBaseTexture9* stageTextures_[kStages] = {};                // not counted
    Renderer* renderer_ = nullptr;
    // Reusable byte storage. Growing it may move the contents, so a pointer into it must be
    // fetched again after a resize.
    std::vector<unsigned char> scratch_;
};

// The slot layout plug-ins and the emulation see: IDirect3DDevice9's own,
// then exactly one slot of the wrapper's.
static_assert(std::is_base_of<IDirect3DDevice9, m_IDirect3DDevice9>::value, "a Direct3D 9 device");
// The SDK interface has no virtual destructor either, so deleting the wrapper through an
// IDirect3DDevice9 pointer is undefined. The owner must delete it through its own class.
static_assert(!std::has_virtual_destructor<m_IDirect3DDevice9>::value, "no destructor slots after slot 119");
static_assert(std::is_final<m_IDirect3DDevice9>::value, "no slots added after slot 119 by a derived class");
