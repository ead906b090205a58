/*
 * Packs an effect from two views of the same source. The preprocessed view, with include markers,
 * is parsed into the effect's structure; the rewritten view goes to the compiler once for each
 * distinct shader entry and profile the passes name. The bytecode, checked against the profile's
 * constant registers, then goes to the writer together with the parsed structure. The file and
 * cache functions wrap this and write the bytes out, and a failure at one step stops the rest.
 */
#include "tools/fxpack/FxPack.h"

#include "renderer/EffectCache.h"
#include "tools/fxpack/FxBytecode.h"
#include "tools/fxpack/FxParser.h"
#include "tools/fxpack/FxWriter.h"

#include <windows.h>
#include <d3dx9.h>

#include <cstdio>
#include <list>
#include <set>

namespace fxpack {
namespace {

bool ReadFile(const std::string& path, std::string* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[16384];
    size_t n;
    out->clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->append(buffer, n);
    std::fclose(f);
    return true;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteBytes(const std::vector<uint8_t>& bytes, const std::string& outPath, std::string* error)
{
    FILE* f = std::fopen(outPath.c_str(), "wb");
    if (!f) {
        *error = outPath + ": cannot be written";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and its result counts because buffered bytes may fail
    // only when flushed here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        *error = outPath + ": write failed";
    return ok;
}

// Opens included files from one folder. For the structure pass it brackets
// them with the position markers; for the compiler it rewrites texture
// references into the form the compiler reads.
class IncludeHandler final : public ID3DXInclude {
public:
    enum class Mode { Structure, Compile };
    IncludeHandler(std::string folder, Mode mode) : folder_(std::move(folder)), mode_(mode) {}

    // The including file's data is ignored, so a nested include is looked up in the same folder as
    // the others, not beside the file that names it. On failure the name is kept for the caller's
    // message, since the HRESULT cannot carry it.
    STDMETHOD(Open)(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        std::string text;
        if (!ReadFile(folder_ + "\\" + name, &text)) {
            missing_ = name;
            return E_FAIL;
        }
        // The newline before the leave marker keeps it on a line of its own when the included file
        // does not end with one. The enter line carries the quoted name the lexer reads next.
        if (mode_ == Mode::Structure)
            text = std::string(kEnterMarker) + " \"" + name + "\"\n" + text + "\n" + kLeaveMarker + "\n";
        else
            text = RewriteForShaderCompiler(text);
        open_.push_back(std::move(text));
        *data = open_.back().data();
        *bytes = static_cast<UINT>(open_.back().size());
        return S_OK;
    }

    STDMETHOD(Close)(LPCVOID data) override
    {
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            if (it->data() == data) {
                open_.erase(it);
                break;
            }
        }
        return S_OK;
    }

    const std::string& Missing() const { return missing_; }

private:
    std::string folder_;
    Mode mode_;
    // Texts handed out and not yet closed. Nested includes keep several open at once, and a list
    // never moves its elements, so the pointers given out stay valid; a growing vector could move
    // short strings along with their characters.
    std::list<std::string> open_;
    std::string missing_;
};

std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer)
        return std::string();
    std::string s(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
    // A terminating zero counted in the buffer's size goes, together with trailing line breaks, so
    // the text can be lexed or put into a message.
    while (!s.empty() && (s.back() == 0 || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

bool PackEffectFile(const std::string& path, const std::vector<Macro>& macros, std::vector<uint8_t>* out,
                    std::string* error)
{
    std::string source;
    if (!ReadFile(path, &source)) {
        *error = path + ": cannot be read";
        return false;
    }
    std::vector<D3DXMACRO> d3dMacros;
    for (const Macro& m : macros)
        d3dMacros.push_back(D3DXMACRO{m.name.c_str(), m.value.c_str()});
    // D3DX finds the end of the array by this null pair. The entries before it point into the
    // strings of macros, which must stay unchanged until the last compile.
    d3dMacros.push_back(D3DXMACRO{nullptr, nullptr});

    const std::string folder = FolderOf(path);
    const std::string name = BaseName(path);

    IncludeHandler structureIncludes(folder, IncludeHandler::Mode::Structure);
    ID3DXBuffer* text = nullptr;
    ID3DXBuffer* messages = nullptr;
    HRESULT hr = D3DXPreprocessShader(source.data(), static_cast<UINT>(source.size()), d3dMacros.data(),
                                      &structureIncludes, &text, &messages);
    // Both buffers are copied out and released before the result is tested, so no later return has
    // to free them.
    std::string preprocessed = BufferText(text);
    std::string preprocessMessages = BufferText(messages);
    if (text)
        text->Release();
    if (messages)
        messages->Release();
    if (FAILED(hr)) {
        *error = name + ": preprocessing failed";
        if (!structureIncludes.Missing().empty())
            *error += " (cannot open include '" + structureIncludes.Missing() + "')";
        if (!preprocessMessages.empty())
            *error += ": " + preprocessMessages;
        return false;
    }

    Effect effect;
    if (!ParseEffect(preprocessed, name, &effect, error))
        return false;

    // The compiler gets the source before preprocessing, rewritten the same way as the includes it
    // opens, and expands it with the same macros.
    const std::string compileSource = RewriteForShaderCompiler(source);
    IncludeHandler compileIncludes(folder, IncludeHandler::Mode::Compile);
    ShaderSet shaders;
    for (const Technique& t : effect.techniques) {
        for (const Pass& p : t.passes) {
            for (const State& s : p.states) {
                if (s.value.kind != StateValue::Kind::Shader)
                    continue;
                std::string key = ShaderKey(s.value.profile, s.value.name);
                // Passes that name the same entry and profile share one compiled shader.
                if (shaders.count(key))
                    continue;
                ID3DXBuffer* code = nullptr;
                ID3DXBuffer* errors = nullptr;
                hr = D3DXCompileShader(compileSource.data(), static_cast<UINT>(compileSource.size()), d3dMacros.data(),
                                       &compileIncludes, s.value.name.c_str(), s.value.profile.c_str(), 0, &code,
                                       &errors, nullptr);
                std::string compileMessages = BufferText(errors);
                if (errors)
                    errors->Release();
                if (FAILED(hr) || !code) {
                    if (code)
                        code->Release();
                    *error = s.pos.file + "(" + std::to_string(s.pos.line) + "): compiling " + s.value.name + " as " +
                        s.value.profile + " failed";
                    if (!compileMessages.empty())
                        *error += ": " + compileMessages;
                    return false;
                }
                const uint8_t* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
                const size_t size = code->GetBufferSize();
                const int highest = HighestDefinedConstant(bytes, size);
                const int available = ConstantRegisterCount(s.value.profile);
                // Registers count from 0, so ps_3_0 with 224 accepts c223 and refuses c224. An
                // unknown profile gives 0 and skips the test, and a highest of -1 passes it.
                if (available > 0 && highest >= available) {
                    code->Release();
                    *error = s.pos.file + "(" + std::to_string(s.pos.line) + "): " + s.value.name + " compiled as " +
                        s.value.profile + " defines constant register c" + std::to_string(highest) + ", past the " +
                        std::to_string(available) + " the profile has";
                    return false;
                }
                shaders[key].assign(bytes, bytes + size);
                code->Release();
            }
        }
    }
    return WriteEffect(effect, shaders, out, error);
}

bool PackEffectToFile(const std::string& path, const std::vector<Macro>& macros, const std::string& outPath,
                      std::string* error)
{
    std::vector<uint8_t> bytes;
    // The output file is opened only once packing has succeeded, so a failed pack leaves an
    // existing one untouched.
    return PackEffectFile(path, macros, &bytes, error) && WriteBytes(bytes, outPath, error);
}

bool PackEffectToCache(const std::string& path, const std::vector<Macro>& macros, const std::string& cacheFolder,
                       std::string* writtenPath, std::string* error)
{
    std::string source;
    if (!ReadFile(path, &source)) {
        *error = path + ": cannot be read";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!PackEffectFile(path, macros, &bytes, error))
        return false;
    const std::string folder = FolderOf(path);
    // Gives the key the include text as it lies on disk, without the markers or rewriting that
    // IncludeHandler applies.
    auto readInclude = [&folder](const std::string& name, std::string* text) {
        return ReadFile(folder + "\\" + name, text);
    };
    std::vector<effectcache::EffectMacro> keyMacros;
    for (const Macro& m : macros)
        keyMacros.push_back({m.name, m.value});
    // The 0 stands for the compile flags, the same value PackEffectFile passes to the compiler.
    // Source, includes, macros and flags must match what the loader uses, or it would look for
    // another file name.
    const effectcache::Digest key = effectcache::EffectCacheKeyOf(source, readInclude, keyMacros, 0);
    *writtenPath = cacheFolder + "\\" + effectcache::CacheFileName(key);
    return WriteBytes(effectcache::EncodeCacheFile(key, bytes.data(), bytes.size()), *writtenPath, error);
}

} // namespace fxpack
