// The three surface backings: video memory with GPU blits (the one in use),
// system memory with CPU blits (the fallback when hardware mode is off), and
// the depth-stencil surface of the z-buffer.
#pragma once

#include "d3d9/D3D9Context.h"
#include "ddraw/ISurface9Wrapper.h"
#include "ddraw/SpriteBatch.h"
#include "framework/ComPtr.h"

#include <d3dx9.h>

#include <cstdint>
#include <vector>

class D3D9Context;

// Sprite blits onto a render target wait in a sprite batch until something
// else reaches the device through the device context, which then finishes
// the batch as the pending drawing.
//
// A texture render target filled whole with a colour other than 0 goes
// further: it records its fills and sprite blits instead of drawing them.
// The record is its pending drawing and is played onto the texture when
// anything needs the pixels. The plain whole copy onto the primary plays it
// onto the frame buffer instead: a 2D frame then costs no copy of the whole
// screen, and the fill of 0 after the present makes the texture right.
class HardwareSurface9Wrapper final : public ISurface9Wrapper, private IPendingDrawing, private IZeroTarget {
public:
    HardwareSurface9Wrapper(D3D9Context* context, UINT width, UINT height, D3DFORMAT format, int kind,
                            const DDSURFACEDESC2& description);
    ~HardwareSurface9Wrapper() override;

    void GetSurface(IDirect3DSurface9** out) override;
    HRESULT Blt(ISurface9Wrapper* source, const RECT* sourceRect, const RECT* destinationRect,
                const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey) override;
    HRESULT BltFast(ISurface9Wrapper* source, const RECT* sourceRect, LONG x, LONG y, const DDCOLORKEY* sourceKey,
                    const DDCOLORKEY* destinationKey) override;
    HRESULT ColorFill(const RECT* rect, DWORD colour) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    int32_t ResourceId() const { return resourceId_; }
    // Whether blits may wait for the next use of the device. Off while the
    // game draws with a Direct3D device of its own that reaches the device
    // without the device context: the waiting sprites would land after its
    // drawing.
    void SetDeferDrawing(bool on) { deferDrawing_ = on; }
    // Whether no pixel of this surface is entirely 0: since a fill of the
    // whole surface with another value it has taken only opaque drawing
    // (blits write every pixel opaque, fills of other values) and no reset.
    bool HoldsNoZeroPixel() const;
    // Whether every pixel of this render target is entirely 0: since a fill
    // of the whole surface with 0 it has taken no blit, no other fill, no
    // drawing by the device while bound (watched through the device
    // context) and no reset. Such a surface adds nothing to the primary.
    bool HoldsOnlyZero() const;
    // Whether whole fills start a record (on unless switched off, to compare
    // pictures drawn both ways).
    void SetRecordDrawing(bool on) { recordDrawing_ = on; }
    // Plays onto the texture what a record still owes it: after a plain copy
    // onto the primary whose present failed, no fill of 0 follows.
    void SettleRecord();

private:
    // The colour-key shader in its general form (ps_main) and in the forms
    // specialised for the usual batches; a form that did not compile is
    // replaced by the general one.
    enum ShaderForm { kGeneralForm, kOpaqueForm, kSourceKeyForm, kPrimaryForm, kShaderFormCount };
    struct CompiledShader {
        ComPtr<IDirect3DPixelShader9> shader;
        ComPtr<ID3DXConstantTable> constants;
    };

    // One recorded fill or sprite blit.
    struct RecordedStep {
        bool fill;
        bool allOfIt; // a fill without a rectangle
        DWORD colour;
        SpriteBatch::KeyState state;
        ComPtr<IDirect3DTexture9> texture;
        RECT sourceRect;
        RECT rect; // where it lands
    };
    // Where Finish puts a record.
    enum class RecordEnd { OntoTexture, OntoFrameBuffer, Dropped };

    void Finish() override;
    // Draws the waiting batch onto `target` with the shader form of its keys.
    void DrawBatch(IDirect3DSurface9* target, IDirect3DTexture9* destinationCopy);
    bool StartsRecord() const;
    void StartRecord(const RECT* rect, DWORD colour);
    void AddRecordedFill(const RECT* rect, DWORD colour);
    // Ends the record through the device context, which finishes it as the
    // pending drawing.
    void EndRecord(RecordEnd end);
    // Draws the record onto `target` in order: each run of sprites with one
    // key state as the batch it would have been, fills in between.
    void PlayRecord(IDirect3DSurface9* target);
    void ClearRecord();
    // The plain whole copy of a recording source onto the frame buffer.
    bool TakesRecordOf(HardwareSurface9Wrapper* source, const RECT& sourceRect, const RECT& destinationRect,
                       const SpriteBatch::KeyState& state) const;
    bool IsExactlyWhole(const RECT& rect) const;
    void DrawnOn() override;
    // Ends the zero mark; the clear it stands for is made first unless the
    // caller overwrites the whole surface.
    void ForgetZeros(bool wholeOverwritten = false);
    // Marks the surface as holding only zeros (a texture render target
    // filled whole with 0); the clear itself waits until somebody could
    // see the pixels (MakePendingClear), as a whole fill usually comes first.
    bool NoteZeroFill(const RECT* rect);
    void MakePendingClear();
    ComPtr<IDirect3DSurface9> OwnSurface() const;
    IDirect3DTexture9* PeekTexture() const;
    bool DrawingWaitsForReset() const;
    // The texture destination-keyed sprites read this surface's pixels from,
    // made at the first such blit.
    void MakeDestinationCopy();
    // The rule of the primary (pixels entirely 0 are not drawn) changes
    // nothing when the source holds none: the copy is a plain one.
    bool CopiesPlainly(HardwareSurface9Wrapper* source, const RECT& sourceRect, const RECT& destinationRect,
                       const SpriteBatch::KeyState& state) const;
    bool IsWhole(const RECT* rect) const;
    void CompileColourKeyShader();
    const CompiledShader& ShaderFor(const SpriteBatch::KeyState& state) const;
    ComPtr<IDirect3DSurface9> DcSurface();

    D3D9Context* context_;
    int kind_;
    DDSURFACEDESC2 description_;
    int32_t resourceId_ = 0;
    bool renderTarget_ = false;
    bool texture_ = false;
    bool frameBuffer_ = false;
    int32_t spriteId_ = 0;
    int32_t destinationCopyId_ = 0;
    CompiledShader shaders_[kShaderFormCount];
    ComPtr<IDirect3DSurface9> dcSurface_; // held between GetDC and ReleaseDC
    SpriteBatch batch_;
    bool deferDrawing_ = true;
    bool filledWithoutZero_ = false; // see HoldsNoZeroPixel
    uint32_t fillResetCount_ = 0;    // the context's reset count at that fill
    bool holdsOnlyZero_ = false;     // see HoldsOnlyZero
    bool clearPending_ = false;      // held only while holdsOnlyZero_: the zeros are not written yet
    uint32_t zeroResetCount_ = 0;    // the context's reset count at the zero fill
    bool recordDrawing_ = true;      // see SetRecordDrawing
    bool recording_ = false;         // the record is the pending drawing
    bool recordOwed_ = false;        // played elsewhere; the texture does not hold it
    RecordEnd recordEnd_ = RecordEnd::OntoTexture;
    std::vector<RecordedStep> record_; // kept from frame to frame, as its storage
    std::vector<uint32_t> scratch_;    // CPU fallback buffers
    std::vector<int> scratchColumns_;
    std::vector<int> scratchRows_;
};

class SoftwareSurface9Wrapper final : public ISurface9Wrapper {
public:
    SoftwareSurface9Wrapper(D3D9Context* context, UINT width, UINT height, D3DFORMAT format, int kind);
    ~SoftwareSurface9Wrapper() override;

    void GetSurface(IDirect3DSurface9** out) override;
    HRESULT Blt(ISurface9Wrapper* source, const RECT* sourceRect, const RECT* destinationRect,
                const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey) override;
    HRESULT BltFast(ISurface9Wrapper* source, const RECT* sourceRect, LONG x, LONG y, const DDCOLORKEY* sourceKey,
                    const DDCOLORKEY* destinationKey) override;
    HRESULT ColorFill(const RECT* rect, DWORD colour) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    int32_t ResourceId() const { return resourceId_; }

private:
    D3D9Context* context_;
    int32_t resourceId_ = 0;
    int kind_;
    std::vector<uint32_t> staging_;
    std::vector<int> columnMap_;
    std::vector<int> rowMap_;
    ComPtr<IDirect3DSurface9> dcSurface_;
};

class ZBuffer9Wrapper final : public ISurface9Wrapper {
public:
    ZBuffer9Wrapper(D3D9Context* context, int32_t resourceId, int kind)
        : context_(context), resourceId_(resourceId), kind_(kind)
    {}
    ~ZBuffer9Wrapper() override;

    void GetSurface(IDirect3DSurface9** out) override;
    HRESULT Blt(ISurface9Wrapper*, const RECT*, const RECT*, const DDCOLORKEY*, const DDCOLORKEY*) override
    {
        return E_FAIL;
    }
    HRESULT BltFast(ISurface9Wrapper*, const RECT*, LONG, LONG, const DDCOLORKEY*, const DDCOLORKEY*) override
    {
        return E_FAIL;
    }
    HRESULT ColorFill(const RECT*, DWORD) override { return E_FAIL; }
    HRESULT GetDC(HDC*) override { return E_FAIL; }
    HRESULT ReleaseDC(HDC) override { return E_FAIL; }

    int32_t ResourceId() const { return resourceId_; }

private:
    D3D9Context* context_;
    int32_t resourceId_;
    int kind_;
};

// Copies with the software rules between two lockable surfaces, scaling by
// nearest neighbour; lock failures skip the copy.
HRESULT CpuKeyedBlit(IDirect3DSurface9* source, const RECT& sourceRect, IDirect3DSurface9* destination,
                     const RECT& destinationRect, const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey,
                     bool primaryDestination, std::vector<uint32_t>* staging, std::vector<int>* columnMap,
                     std::vector<int>* rowMap);
