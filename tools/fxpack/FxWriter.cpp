/*
 * Serializes a parsed Effect and its compiled shaders into the binary effect layout. Two word
 * streams grow side by side: a data area for names, types and values, which is addressed by byte
 * offset, and a body of records that hold those offsets. Strings, shader code and parameter names
 * used by states are queued along the way and written behind the techniques. The output is joined
 * last, as tag, data size, data area and body, because the size and the object count are known
 * only then.
 */
#include "tools/fxpack/FxWriter.h"

#include <cstring>

namespace fxpack {
namespace {

// A growing buffer of 32-bit words. Everything is added in whole words, so each offset taken from
// it is a multiple of four.
class Words {
public:
    // Measured in bytes, not words, since the file's offsets are byte offsets.
    uint32_t Size() const { return static_cast<uint32_t>(words_.size() * 4); }
    void Put(uint32_t w) { words_.push_back(w); }
    // Pads with zero bytes up to the next full word: 5 bytes take (5 + 3) / 4 = 2 words.
    void PutBytes(const void* data, size_t size)
    {
        size_t first = words_.size();
        words_.resize(first + (size + 3) / 4, 0);
        // With no data nothing was added, so words_[first] would not exist.
        if (size)
            std::memcpy(&words_[first], data, size);
    }
    const std::vector<uint32_t>& All() const { return words_; }

private:
    std::vector<uint32_t> words_;
};

// Meant for a single Write call: the data area, the object counter and the queues carry over and
// are not reset.
class EffectWriter {
public:
    EffectWriter(const Effect& effect, const ShaderSet& shaders) : effect_(effect), shaders_(shaders)
    {
        data_.Put(0); // offset 0: the empty name
    }

    bool Write(std::vector<uint8_t>* out, std::string* error)
    {
        Words body;
        body.Put(static_cast<uint32_t>(effect_.parameters.size()));
        body.Put(static_cast<uint32_t>(effect_.techniques.size()));
        body.Put(0);
        // Remembers where the placeholder stands, so that the count can be filled in after all
        // objects have been numbered.
        size_t objectCountAt = body.All().size();
        body.Put(0); // object count, known at the end
        for (uint32_t i = 0; i < effect_.parameters.size(); ++i)
            WriteParameter(i, &body);
        for (uint32_t t = 0; t < effect_.techniques.size(); ++t) {
            if (!WriteTechnique(t, &body, error))
                return false;
        }
        body.Put(static_cast<uint32_t>(strings_.size()));
        body.Put(static_cast<uint32_t>(resources_.size()));
        for (const StringEntry& s : strings_) {
            body.Put(s.id);
            // Length and bytes include the terminating zero: "abc" is stored with length 4.
            body.Put(static_cast<uint32_t>(s.text.size() + 1));
            body.PutBytes(s.text.c_str(), s.text.size() + 1);
        }
        for (const Resource& r : resources_) {
            body.Put(r.technique);
            body.Put(r.index);
            body.Put(0xFFFFFFFFu);
            body.Put(r.state);
            body.Put(r.usage);
            body.Put(static_cast<uint32_t>(r.bytes.size()));
            body.PutBytes(r.bytes.data(), r.bytes.size());
        }
        std::vector<uint32_t> all;
        all.push_back(kEffectTag);
        // Must come after the body is complete, because writing parameters and techniques keeps
        // adding to data_.
        all.push_back(data_.Size());
        all.insert(all.end(), data_.All().begin(), data_.All().end());
        std::vector<uint32_t> tail = body.All();
        // nextObject_ starts at 1, so the stored number is one more than the count of ids handed
        // out.
        tail[objectCountAt] = nextObject_;
        all.insert(all.end(), tail.begin(), tail.end());
        out->resize(all.size() * 4);
        std::memcpy(out->data(), all.data(), out->size());
        return true;
    }

private:
    struct StringEntry {
        uint32_t id;
        std::string text;
    };
    struct Resource {
        // For a pass state, index is the pass number. For a sampler state, technique is 0xFFFFFFFF
        // and index is the parameter number. usage is 0 for shader code and 1 for a parameter
        // name.
        uint32_t technique, index, state, usage;
        std::vector<uint8_t> bytes;
    };

    // Stores the length and then the text, and returns the offset of the length. Written first,
    // "abc" lands at offset 4 and takes 8 bytes, so the next entry starts at 12. Equal strings are
    // not shared.
    uint32_t String(const std::string& s)
    {
        if (s.empty())
            return 0;
        uint32_t at = data_.Size();
        data_.Put(static_cast<uint32_t>(s.size() + 1));
        data_.PutBytes(s.c_str(), s.size() + 1);
        return at;
    }

    uint32_t Type(ParamType type, ParamClass cls, const std::string& name, const std::string& semantic,
                  uint32_t elements, uint32_t rows, uint32_t columns)
    {
        // Both strings go into data_ before the type's own offset is taken; otherwise they would
        // land in the middle of the record.
        uint32_t nameAt = String(name);
        uint32_t semanticAt = String(semantic);
        uint32_t at = data_.Size();
        data_.Put(static_cast<uint32_t>(type));
        data_.Put(static_cast<uint32_t>(cls));
        data_.Put(nameAt);
        data_.Put(semanticAt);
        data_.Put(elements);
        // Vectors store columns before rows, scalars and matrices the reverse. Objects have no
        // size words, so their record ends after elements.
        if (cls == ParamClass::Vector) {
            data_.Put(columns);
            data_.Put(rows);
        } else if (cls != ParamClass::Object) {
            data_.Put(rows);
            data_.Put(columns);
        }
        return at;
    }

    uint32_t Values(const std::vector<Word>& words)
    {
        uint32_t at = data_.Size();
        for (Word w : words)
            data_.Put(w);
        return at;
    }

    uint32_t NewObject() { return nextObject_++; }

    void WriteAnnotations(const std::vector<Annotation>& annotations, Words* body)
    {
        for (const Annotation& a : annotations) {
            body->Put(Type(a.type, a.cls, a.name, "", 0, a.rows, a.columns));
            if (a.type == ParamType::String) {
                uint32_t id = NewObject();
                strings_.push_back({id, a.text});
                // A string annotation's value is just an object id; the text follows in the string
                // list under the same id.
                body->Put(Values({id}));
            } else {
                body->Put(Values(a.words));
            }
        }
    }

    // A state record; the resources it needs are queued with the given owner.
    bool WriteState(const State& s, uint32_t technique, uint32_t index, uint32_t stateIndex, Words* out,
                    std::string* error)
    {
        out->Put(s.row);
        out->Put(s.index);
        const StateValue& v = s.value;
        switch (v.kind) {
        case StateValue::Kind::Constant:
            out->Put(Type(v.type, ParamClass::Scalar, "", "", 0, 1, 1));
            out->Put(Values({v.word}));
            break;
        case StateValue::Kind::ParameterRef: {
            // The parameter is referred to by name: its zero-terminated name becomes the
            // resource's bytes, and the value in the record is only an object id or 0.
            Resource r{technique, index, stateIndex, 1, {}};
            r.bytes.assign(v.name.begin(), v.name.end());
            r.bytes.push_back(0);
            resources_.push_back(r);
            if (v.type == ParamType::Texture) {
                out->Put(Type(ParamType::Texture, ParamClass::Object, "", "", 0, 0, 0));
                out->Put(Values({NewObject()}));
            } else {
                out->Put(Type(v.type, ParamClass::Scalar, "", "", 0, 1, 1));
                out->Put(Values({0}));
            }
            break;
        }
        case StateValue::Kind::Shader: {
            auto code = shaders_.find(ShaderKey(v.profile, v.name));
            // The shader set must already hold every profile and entry pair that the passes use;
            // this is the only way WriteState can fail.
            if (code == shaders_.end()) {
                *error = s.pos.file + "(" + std::to_string(s.pos.line) + "): no compiled code for " + v.profile + " " +
                    v.name;
                return false;
            }
            resources_.push_back(Resource{technique, index, stateIndex, 0, code->second});
            out->Put(Type(v.type, ParamClass::Object, "", "", 0, 0, 0));
            out->Put(Values({NewObject()}));
            break;
        }
        }
        return true;
    }

    void WriteParameter(uint32_t index, Words* body)
    {
        const Parameter& p = effect_.parameters[index];
        body->Put(Type(p.type, p.cls, p.name, p.semantic, p.elements, p.rows, p.columns));
        if (p.IsSampler()) {
            // The state records are collected apart, because WriteState adds types and values to
            // data_ as it goes. Copied in one piece afterwards, they stay contiguous behind their
            // count.
            Words value;
            value.Put(static_cast<uint32_t>(p.samplerStates.size()));
            for (uint32_t i = 0; i < p.samplerStates.size(); ++i) {
                // No message can arise here, since the sampler state table has no state of kind
                // Shader.
                std::string unused;
                WriteState(p.samplerStates[i], 0xFFFFFFFFu, index, i, &value, &unused);
            }
            body->Put(Values(value.All()));
        } else if (p.IsTexture()) {
            body->Put(Values({NewObject()}));
        } else {
            body->Put(Values(p.words));
        }
        body->Put(0); // flags
        body->Put(static_cast<uint32_t>(p.annotations.size()));
        WriteAnnotations(p.annotations, body);
    }

    // Counts come before the items they describe, and annotations before passes or states.
    // Resources are queued with the technique, pass and state numbers as their owner.
    bool WriteTechnique(uint32_t t, Words* body, std::string* error)
    {
        const Technique& tech = effect_.techniques[t];
        body->Put(String(tech.name));
        body->Put(static_cast<uint32_t>(tech.annotations.size()));
        body->Put(static_cast<uint32_t>(tech.passes.size()));
        WriteAnnotations(tech.annotations, body);
        for (uint32_t p = 0; p < tech.passes.size(); ++p) {
            const Pass& pass = tech.passes[p];
            body->Put(String(pass.name));
            body->Put(static_cast<uint32_t>(pass.annotations.size()));
            body->Put(static_cast<uint32_t>(pass.states.size()));
            WriteAnnotations(pass.annotations, body);
            for (uint32_t s = 0; s < pass.states.size(); ++s) {
                if (!WriteState(pass.states[s], t, p, s, body, error))
                    return false;
            }
        }
        return true;
    }

    const Effect& effect_;
    const ShaderSet& shaders_;
    Words data_;
    uint32_t nextObject_ = 1;
    std::vector<StringEntry> strings_;
    std::vector<Resource> resources_;
};

} // namespace

// Whoever fills the ShaderSet must build its keys here too, or the lookup in WriteState misses.
// Profile vs_3_0 and entry main give "vs_3_0:main".
std::string ShaderKey(const std::string& profile, const std::string& entry)
{
    return profile + ":" + entry;
}

// out is changed only on success; when code for a shader is absent, only error is set.
bool WriteEffect(const Effect& effect, const ShaderSet& shaders, std::vector<uint8_t>* out, std::string* error)
{
    EffectWriter writer(effect, shaders);
    return writer.Write(out, error);
}

} // namespace fxpack
