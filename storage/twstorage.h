// Styled text outside the editor: the text (Mac Roman bytes, carriage-return line ends), its style
// runs over a table of styles, embedded objects (pictures and chemical-reaction objects, each on one
// placeholder character) and the initial concentrations of the reactions' substances.
//
// Documents keep, copy and store their equations and notes in this form, and hand the equations to
// the engine through getEquations, which replaces each reaction object by its generated equations
// and records the change in an OffsetMap so that engine positions map back to editor positions.
#pragma once

#include "storage/offsetmap.h"
#include "storage/state_stream.h"
#include "storage/textstyle.h"
#include "engine/chemrxn.h"
#include "engine/rcptr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// The reaction generator as the storage uses it: a set of reactions by number, the substances they
// involve with their initial concentrations, and the equation block of each reaction.
class RxnGenerator {
public:
    virtual ~RxnGenerator() = default;
    virtual void add(const chemrxn::rxn& r) = 0;
    virtual bool exists(int n) const = 0;
    virtual const chemrxn::rxn& find(int n) const = 0;
    // The highest reaction number plus 1, or 1 when there are none.
    virtual int unique() const = 0;
    // The numbers from 1 below unique() that exist, in increasing order. The default asks
    // exists() for each; a generator that can list its reactions should.
    virtual std::vector<int> numbers() const;
    virtual std::vector<std::string> list_subs() const = 0;
    virtual float get_init(const std::string& name) const = 0;
    virtual void set_init(const std::string& name, float value) = 0;
    // The equations of reaction n.
    virtual std::string generate(int n) const = 0;
};

using RxnGeneratorFactory = std::unique_ptr<RxnGenerator> (*)();

class TWStorage {
public:
    // Four-character object types.
    static constexpr std::uint32_t type_pict = 0x50494354;  // 'PICT'
    static constexpr std::uint32_t type_crxn = 0x4352786e;  // 'CRxn'

    class Object : public RCObj {
    public:
        virtual std::uint32_t getType() const = 0;
        // The editor's exchange data.
        virtual std::string getHandle() const = 0;
        // Writes the object's own items into its record (the storage writes the position).
        virtual void save(State::OutStream& s) const = 0;
    };

    // A picture: its stored bytes ('PICT').
    class MacPict : public Object {
    public:
        explicit MacPict(std::string bytes) : bytes_(std::move(bytes)) {}
        std::uint32_t getType() const override { return type_pict; }
        std::string getHandle() const override { return bytes_; }
        void save(State::OutStream& s) const override;
        const std::string& bytes() const { return bytes_; }

    private:
        std::string bytes_;
    };

    // A chemical reaction: its number, its two parsed sides and its rate constants. Copies of a
    // storage share the object, so it is never changed in place.
    class ChemRxn : public Object, public chemrxn::rxn {
    public:
        explicit ChemRxn(const chemrxn::rxn& r) : chemrxn::rxn(r) {}
        std::uint32_t getType() const override { return type_crxn; }
        // The 'CRxn' exchange record: big-endian number, left length, right length, kf, kr, then
        // the two sides in their compact text form.
        std::string getHandle() const override;
        void save(State::OutStream& s) const override;
        const chemrxn::rxn& rxn() const { return *this; }
        // A reaction from an exchange record, both sides parsed (xerr_parse when a side is not
        // reaction notation); null when the record's lengths do not fit its data.
        static RCPtr<ChemRxn> from_handle(const std::string& data);
    };

    struct InitConc {
        std::string name;
        float value = 0.0f;
    };

    // Font family, size, face, then red, green, blue, each ascending.
    struct CmpTextStyle {
        bool operator()(const TextStyle& a, const TextStyle& b) const;
    };

    // count characters in the style of table entry `style`.
    struct StyleRun {
        int count = 0;
        int style = 0;
    };

    using ObjectMap = std::map<int, RCPtr<Object>>;

    // The reaction generator that getEquations makes: the engine's (make_chem_rxn_generator)
    // unless another is installed; null installs the engine's again.
    static void set_rxn_generator_factory(RxnGeneratorFactory f);

    const std::string& getText() const { return text_; }
    void setText(const std::string& t) { text_ = t; }
    void clear();

    // Appends a run; the style enters the table when it is new.
    void addStyleRun(const TextStyle& style, int count);
    // Adds an object from editor exchange data: 'PICT' a picture, 'CRxn' a reaction (ignored when
    // its record's lengths do not fit; xerr_parse when a side is not reaction notation); other
    // types are ignored, and so is a position that already holds an object.
    void addObject(int position, std::uint32_t type, const std::string& data);

    // Line feeds become carriage returns (CR LF becomes CR), NULs are removed; objects and runs
    // follow the text.
    void fixText();

    void save(State::OutStream& s) const;
    // Replaces the contents by the stored form. Reaction sides are parsed: one that is not
    // reaction notation fails the load with its xerr_parse.
    void load(State::InStream& s);

    // The plain equation text: every reaction object replaced by its generated equations. When
    // map is given, it maps positions of the result to positions of this text.
    std::string getEquations(OffsetMap* map) const;

    void extractChemRxns(RxnGenerator& gen) const;
    void insertChemRxns(const RxnGenerator& gen);
    void extractInitConcs(RxnGenerator& gen) const;
    void insertInitConcs(const RxnGenerator& gen);

    // Shifts every object at position from or later by `by`; std::runtime_error "TWStorage map
    // has been corrupted!" (and no change) when positions would collide or reorder.
    void adjust_offsets(int from, int by);

    const ObjectMap& objects() const { return objects_; }
    const std::vector<StyleRun>& runs() const { return runs_; }
    const TextStyle& style(int index) const { return styles_[static_cast<std::size_t>(index)]; }
    int style_count() const { return static_cast<int>(styles_.size()); }
    const std::vector<InitConc>& initConcs() const { return init_concs_; }
    bool hasObjects() const { return !objects_.empty(); }

    // Objects in position order.
    class Enum {
    public:
        explicit Enum(const TWStorage& s) : it_(s.objects_.begin()), end_(s.objects_.end()) {}
        bool hasObject() const { return it_ != end_; }
        RCPtr<Object> nextObject(int& position);

    private:
        ObjectMap::const_iterator it_, end_;
    };

    // Runs in order.
    class StyleRunEnum {
    public:
        explicit StyleRunEnum(const TWStorage& s) : s_(s) {}
        // The next run's count and style, or -1 after the last run.
        int nextStyleRun(TextStyle& style);

    private:
        const TWStorage& s_;
        std::size_t i_ = 0;
    };

private:
    int style_index(const TextStyle& style);
    // Keeps the runs in step with n characters inserted (n > 0) or removed (n < 0) at p.
    void edit_runs(int p, int n);
    // Initial concentrations given to a generator, skipping substances it does not know.
    void give_init_concs(RxnGenerator& gen) const;

    std::string text_;
    ObjectMap objects_;
    std::vector<InitConc> init_concs_;
    std::map<TextStyle, int, CmpTextStyle> style_table_;
    std::vector<TextStyle> styles_;  // by index
    std::vector<StyleRun> runs_;
};

}  // namespace tolvane
