/*
 * Turns the body of a HEIF meta box into a decode plan: which HEVC pictures to decode, where their
 * bytes lie, how they tile the output, and which turns and colour matrix apply. ReadMeta first
 * gathers what the child boxes say about each item into one Meta, keyed by item id, so those boxes
 * may come in varying order. ReadHeifPlan then starts from the primary item and resolves its
 * properties, and for a grid those of its tiles, against that Meta. Boxes and cursors only point
 * into the caller's bytes, which must stay alive throughout. What the plan cannot express ends in
 * an empty result rather than a partial plan.
 */
#include "imaging/decode/HeifBoxes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace qm {

namespace {

// Far more than any phone writes (a 48 MP photo is 12 x 8 tiles); past it the general reader.
constexpr size_t kMaxTiles = 1024;
constexpr size_t kMaxProperties = 4096;

// A bounded cursor over bytes: every read past the end fails it, and it stays failed.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) { }
    bool ok() const { return ok_; }
    // Zero once a read has failed, so loops and length checks built on it stop by themselves.
    size_t left() const { return ok_ ? n_ - at_ : 0; }
    const uint8_t* here() const { return d_ + at_; }
    // Big-endian: the bytes 01 02 give 258. A width of 0 gives 0 and moves nothing, which ReadIloc
    // needs for fields declared absent; widths of 9 to 15, which a nibble there can also name,
    // fail the cursor.
    uint64_t U(int bytes)
    {
        if (!ok_ || bytes < 0 || bytes > 8 || n_ - at_ < size_t(bytes)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | d_[at_++];
        return v;
    }
    bool Skip(size_t bytes)
    {
        if (!ok_ || n_ - at_ < bytes) return ok_ = false;
        at_ += bytes;
        return true;
    }
    bool Type(char* to)
    {
        if (!ok_ || n_ - at_ < 4) return ok_ = false;
        std::memcpy(to, d_ + at_, 4);
        at_ += 4;
        return true;
    }

private:
    const uint8_t* d_;
    size_t n_, at_ = 0;
    bool ok_ = true;
};

// A view into the buffer being parsed, header excluded; it owns nothing.
struct Box {
    char type[4] = {0, 0, 0, 0};
    const uint8_t* body = nullptr;
    size_t size = 0;
    bool Is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The boxes one after another in `d`; false when one does not fit.
bool Children(const uint8_t* d, size_t n, std::vector<Box>& out)
{
    Reader r(d, n);
    while (r.ok() && r.left() > 0) {
        Box b;
        // The stored size counts the header too: 20 with the plain 8-byte header leaves a body of
        // 12. A size of 1 means that a 64-bit size follows the type, and 0 means that the box runs
        // to the end of its parent.
        uint64_t size = r.U(4);
        if (!r.Type(b.type)) return false;
        size_t header = 8;
        if (size == 1) {
            size = r.U(8);
            header = 16;
        } else if (size == 0) {
            size = r.left() + header;
        }
        // The header test must come before the subtraction, which would otherwise wrap round to a
        // huge body size.
        if (!r.ok() || size < header || size - header > r.left()) return false;
        b.body = r.here();
        b.size = size_t(size - header);
        r.Skip(b.size);
        out.push_back(b);
    }
    return r.ok();
}

struct Association {
    int index = 0;   // into ipco, from 1
    bool essential = false;
};

// Put together from three places, infe (type), iloc (method and extents) and ipma (properties),
// whichever comes first creating the entry. Only infe sets `seen`, so an entry without it has no
// known type. `method` stays -1 without an iloc entry.
struct Item {
    char type[4] = {0, 0, 0, 0};
    bool seen = false;
    int method = -1;   // iloc construction method
    std::vector<HeifExtent> extents;
    std::vector<Association> properties;
};

using Refs = std::multimap<uint32_t, std::vector<uint32_t>>;   // from -> to, per box

// `properties` and `idat` point into the caller's meta bytes, so a Meta must not outlive them.
struct Meta {
    std::map<uint32_t, Item> items;
    std::map<std::string, Refs> refs;
    std::vector<Box> properties;   // ipco's, in order
    const uint8_t* idat = nullptr;
    size_t idatSize = 0;
    uint32_t primary = 0;
    bool picture = false;
};

bool ReadInfe(const Box& b, Meta& m)
{
    Reader r(b.body, b.size);
    const int version = int(r.U(1));
    r.U(3);
    if (version < 2) return false;   // older entries name no item type
    const uint32_t id = uint32_t(r.U(version == 2 ? 2 : 4));
    r.U(2);   // protection index
    Item& item = m.items[id];
    if (!r.Type(item.type)) return false;
    item.seen = true;
    return r.ok();
}

bool ReadIinf(const Box& b, Meta& m)
{
    Reader r(b.body, b.size);
    const int version = int(r.U(1));
    r.U(3);
    // The entry count is passed over: the boxes are walked to the end of the body instead.
    r.U(version == 0 ? 2 : 4);
    if (!r.ok()) return false;
    std::vector<Box> entries;
    if (!Children(r.here(), r.left(), entries)) return false;
    for (const Box& e : entries)
        if (e.Is("infe") && !ReadInfe(e, m)) return false;
    return true;
}

bool ReadIloc(const Box& b, Meta& m)
{
    Reader r(b.body, b.size);
    const int version = int(r.U(1));
    r.U(3);
    if (version > 2) return false;
    const int sizes = int(r.U(1)), more = int(r.U(1));
    // Each nibble is a field width in bytes: 0x44 means 4-byte offsets and 4-byte lengths, and a
    // base nibble of 0 means that no base is stored and U gives 0.
    const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const int indexSize = version >= 1 ? more & 15 : 0;
    const uint64_t count = r.U(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t id = uint32_t(r.U(version < 2 ? 2 : 4));
        int method = 0;
        if (version >= 1) method = int(r.U(2) & 15);
        const uint64_t reference = r.U(2);
        const uint64_t base = r.U(baseSize);
        const uint64_t extents = r.U(2);
        // A cheap bound before the loop: each extent taken has a nonzero length, so it uses up at
        // least one byte.
        if (!r.ok() || extents > r.left()) return false;
        Item& item = m.items[id];
        if (item.method >= 0) return false;   // listed twice
        // -2 marks data kept in another file. It matches neither the 0 that ReadCoded asks for nor
        // the 1 that a grid needs, so such an item is refused only if the plan uses it.
        item.method = reference == 0 ? method : -2;
        for (uint64_t e = 0; e < extents && r.ok(); ++e) {
            if (indexSize > 0) r.U(indexSize);
            const uint64_t offset = r.U(offsetSize), length = r.U(lengthSize);
            // The first test keeps base + offset from wrapping past 64 bits.
            if (offset > UINT64_MAX - base || length == 0) return false;   // 0: "to the end" is not taken
            item.extents.push_back({base + offset, length});
        }
    }
    return r.ok();
}

bool ReadIref(const Box& b, Meta& m)
{
    Reader r(b.body, b.size);
    const int version = int(r.U(1));
    r.U(3);
    if (!r.ok()) return false;
    const int idBytes = version == 0 ? 2 : 4;
    std::vector<Box> kinds;
    if (!Children(r.here(), r.left(), kinds)) return false;
    for (const Box& k : kinds) {
        Reader kr(k.body, k.size);
        const uint32_t from = uint32_t(kr.U(idBytes));
        const uint64_t count = kr.U(2);
        // Checked before the vector is made, so its size is bounded by bytes really present.
        if (!kr.ok() || count * uint64_t(idBytes) > kr.left()) return false;
        std::vector<uint32_t> to(count);
        for (uint32_t& id : to) id = uint32_t(kr.U(idBytes));
        // Two boxes of one type from the same item stay separate entries; ReadHeifPlan counts them
        // to refuse a grid whose tiles are listed twice.
        m.refs[std::string(k.type, 4)].emplace(from, std::move(to));
    }
    return true;
}

bool ReadIprp(const Box& b, Meta& m)
{
    std::vector<Box> parts;
    if (!Children(b.body, b.size, parts)) return false;
    bool seenIpma = false;
    for (const Box& p : parts) {
        if (p.Is("ipco")) {
            // A second ipco would append to the first and shift what the indices mean, so it is
            // refused once properties exist.
            if (!m.properties.empty() || !Children(p.body, p.size, m.properties)) return false;
            if (m.properties.size() > kMaxProperties) return false;
        } else if (p.Is("ipma")) {
            if (seenIpma) return false;
            seenIpma = true;
            Reader r(p.body, p.size);
            const int version = int(r.U(1));
            const uint32_t flags = uint32_t(r.U(3));
            const uint64_t count = r.U(4);
            for (uint64_t i = 0; i < count && r.ok(); ++i) {
                Item& item = m.items[uint32_t(r.U(version < 1 ? 2 : 4))];
                // An item whose associations are already filled is listed twice; merging the lists
                // could repeat or reorder its turns.
                if (!item.properties.empty()) return false;
                const int n = int(r.U(1));
                for (int a = 0; a < n && r.ok(); ++a) {
                    const bool wide = (flags & 1) != 0;
                    const uint32_t v = uint32_t(r.U(wide ? 2 : 1));
                    const uint32_t topBit = wide ? 0x8000 : 0x80;
                    // The top bit is the essential flag and the rest the index: a one-byte 0x83 is
                    // property 3, essential. Indices are not checked here, since ipco may come
                    // after ipma.
                    item.properties.push_back({int(v & (topBit - 1)), (v & topBit) != 0});
                }
            }
            if (!r.ok()) return false;
        }
    }
    return true;
}

bool ReadMeta(const uint8_t* d, size_t n, Meta& m)
{
    Reader r(d, n);
    // The bytes handed in begin after the meta box's own size and type.
    r.U(4);   // version and flags
    if (!r.ok()) return false;
    std::vector<Box> boxes;
    if (!Children(r.here(), r.left(), boxes)) return false;
    for (const Box& b : boxes) {
        bool ok = true;
        if (b.Is("hdlr")) {
            // The handler type sits after four bytes of version and flags and four more reserved
            // ones, hence offset 8 and at least 12 bytes.
            m.picture = b.size >= 12 && std::memcmp(b.body + 8, "pict", 4) == 0;
        } else if (b.Is("pitm")) {
            Reader pr(b.body, b.size);
            const int version = int(pr.U(1));
            pr.U(3);
            m.primary = uint32_t(pr.U(version == 0 ? 2 : 4));
            ok = pr.ok();
        } else if (b.Is("iinf")) {
            ok = ReadIinf(b, m);
        } else if (b.Is("iloc")) {
            ok = ReadIloc(b, m);
        } else if (b.Is("iref")) {
            ok = ReadIref(b, m);
        } else if (b.Is("iprp")) {
            ok = ReadIprp(b, m);
        } else if (b.Is("idat")) {
            m.idat = b.body;
            m.idatSize = b.size;
        }
        if (!ok) return false;
    }
    return m.picture && m.primary != 0;
}

// The first associated property of this type, or null. Indices count from 1, so 3 is
// properties[2]; 0 and those past the end are skipped here, whereas ReadProperties refuses the
// latter. The pointer holds while m.properties is unchanged.
const Box* Property(const Meta& m, const Item& item, const char* type)
{
    for (const Association& a : item.properties) {
        if (a.index < 1 || size_t(a.index) > m.properties.size()) continue;
        const Box& p = m.properties[size_t(a.index) - 1];
        if (p.Is(type)) return &p;
    }
    return nullptr;
}

bool ReadSize(const Meta& m, const Item& item, int& w, int& h)
{
    const Box* ispe = Property(m, item, "ispe");
    if (!ispe) return false;
    Reader r(ispe->body, ispe->size);
    r.U(4);
    const uint64_t pw = r.U(4), ph = r.U(4);
    if (!r.ok() || pw < 1 || ph < 1 || pw > 65535 || ph > 65535) return false;
    w = int(pw);
    h = int(ph);
    return true;
}

// The HEVC configuration record's parameter sets.
bool ReadHvcc(const Box& b, HeifCoded& c)
{
    Reader r(b.body, b.size);
    // Profile, level and similar fields, not needed here. The depths read next are stored less 8,
    // so 0 stands for 8 bits.
    r.Skip(16);
    const int chroma = int(r.U(1) & 3), lumaDepth = int(r.U(1) & 7), chromaDepth = int(r.U(1) & 7);
    r.Skip(2);
    // Stored less one: 3 gives the common 4-byte prefix before each NAL unit, while 2 would give 3
    // bytes, which the check below refuses.
    c.lengthBytes = int(r.U(1) & 3) + 1;
    const int arrays = int(r.U(1));
    // 8-bit 4:2:0 only: what the conversion to RGB below is written for.
    if (!r.ok() || chroma != 1 || lumaDepth != 0 || chromaDepth != 0 || c.lengthBytes == 3) return false;
    for (int a = 0; a < arrays && r.ok(); ++a) {
        r.U(1);
        const int units = int(r.U(2));
        for (int u = 0; u < units && r.ok(); ++u) {
            const size_t length = size_t(r.U(2));
            // An HEVC NAL unit starts with a two-byte header, so nothing shorter can be a
            // parameter set.
            if (length < 2 || length > r.left()) return false;
            c.parameterSets.emplace_back(r.here(), r.here() + length);
            r.Skip(length);
        }
    }
    return r.ok() && !c.parameterSets.empty();
}

// The properties of a coded picture, and those of the picture shown; false on anything that
// changes what the general reader would show in a way this plan does not carry out.
bool ReadProperties(const Meta& m, const Item& item, bool shown, HeifPlan* plan)
{
    for (const Association& a : item.properties) {
        // Index 0 means that no property is associated.
        if (a.index == 0) continue;
        if (size_t(a.index) > m.properties.size()) return false;
        const Box& p = m.properties[size_t(a.index) - 1];
        // The first two are fetched by type in ReadCoded; the other two do not stop the plan.
        if (p.Is("hvcC") || p.Is("ispe") || p.Is("pixi") || p.Is("pasp")) continue;
        if (p.Is("colr")) {
            Reader r(p.body, p.size);
            char kind[4];
            if (!r.Type(kind)) return false;
            if (std::memcmp(kind, "nclx", 4) == 0 && plan) {
                // Colour primaries and transfer function come first and are passed over; only the
                // matrix and the range flag, the top bit of its byte, reach the plan.
                r.U(2);
                r.U(2);
                plan->matrix = int(r.U(2));
                plan->fullRange = (r.U(1) & 0x80) != 0;
                plan->hasNclx = true;
                if (!r.ok()) return false;
            }
            continue;   // a profile is not applied by the general reader either
        }
        // For a tile `shown` is false, so a turn on it falls through to the refusal below.
        if (shown && plan && (p.Is("irot") || p.Is("imir"))) {
            if (p.size < 1) return false;
            if (p.Is("irot")) {
                static const int byAngle[4] = {1, 8, 3, 6};   // counter-clockwise quarter turns
                // The values are EXIF orientations: angle 1, a quarter turn counter-clockwise,
                // becomes 8. Turns are kept in association order, because turning then mirroring
                // differs from mirroring then turning.
                if (const int o = byAngle[p.body[0] & 3]; o != 1) plan->turns.push_back(o);
            } else {
                plan->turns.push_back((p.body[0] & 1) ? 2 : 4);
            }
            continue;
        }
        return false;   // a crop, a turned tile, or anything essential we do not know
    }
    return true;
}

bool ReadCoded(const Meta& m, uint32_t id, HeifCoded& c)
{
    const auto it = m.items.find(id);
    if (it == m.items.end()) return false;
    const Item& item = it->second;
    // Method 0 means that the extents are positions in the file itself, not in idat.
    if (!item.seen || std::memcmp(item.type, "hvc1", 4) != 0 || item.method != 0 || item.extents.empty()) return false;
    const Box* hvcc = Property(m, item, "hvcC");
    // ReadHvcc appends to the parameter sets, so `c` must come in fresh; after a failure it may be
    // half filled.
    if (!hvcc || !ReadHvcc(*hvcc, c) || !ReadSize(m, item, c.width, c.height)) return false;
    c.extents = item.extents;
    return true;
}

// Whether anything refers to the primary picture in a way that changes it (an alpha or depth
// picture, a picture it is derived from besides its tiles).
bool Plain(const Meta& m)
{
    for (const auto& [type, refs] : m.refs) {
        // These references run from the auxiliary picture to the one it belongs to, so the primary
        // is looked for among the targets. Other kinds, thumbnails for instance, do not matter
        // here.
        if (type != "auxl" && type != "prem") continue;
        for (const auto& [from, to] : refs)
            if (std::find(to.begin(), to.end(), m.primary) != to.end()) return false;
    }
    return true;
}

}   // namespace

std::optional<HeifPlan> ReadHeifPlan(const uint8_t* meta, size_t size)
{
    Meta m;
    if (!ReadMeta(meta, size, m) || !Plain(m)) return std::nullopt;
    const auto primary = m.items.find(m.primary);
    // An entry may exist through iloc or ipma alone; without infe its type is unknown.
    if (primary == m.items.end() || !primary->second.seen) return std::nullopt;
    const Item& shown = primary->second;
    HeifPlan plan;
    if (!ReadProperties(m, shown, true, &plan)) return std::nullopt;
    if (std::memcmp(shown.type, "hvc1", 4) == 0) {
        HeifCoded c;
        if (!ReadCoded(m, m.primary, c)) return std::nullopt;
        plan.width = c.width;
        plan.height = c.height;
        plan.tiles.push_back(std::move(c));
        return plan;
    }
    if (std::memcmp(shown.type, "grid", 4) != 0) return std::nullopt;

    // The grid's description: in 'idat' or in the file; only the former is taken (phones).
    if (shown.method != 1 || shown.extents.size() != 1 || !m.idat) return std::nullopt;
    const HeifExtent e = shown.extents[0];
    // Written as a subtraction because offset + length could wrap.
    if (e.offset > m.idatSize || e.length > m.idatSize - e.offset) return std::nullopt;
    Reader g(m.idat + e.offset, size_t(e.length));
    g.U(1);
    const int wide = (g.U(1) & 1) ? 4 : 2;
    // Rows and columns are stored less one: 5 and 7 mean 6 rows of 8, so 48 tiles must be listed.
    plan.rows = int(g.U(1)) + 1;
    plan.columns = int(g.U(1)) + 1;
    const uint64_t ow = g.U(wide), oh = g.U(wide);
    if (!g.ok() || ow < 1 || oh < 1 || ow > 65535 || oh > 65535) return std::nullopt;
    plan.width = int(ow);
    plan.height = int(oh);

    const auto dimg = m.refs.find("dimg");
    if (dimg == m.refs.end() || dimg->second.count(m.primary) != 1) return std::nullopt;
    // The plan's tiles keep the order of this list.
    const std::vector<uint32_t>& ids = dimg->second.find(m.primary)->second;
    if (ids.size() != size_t(plan.rows) * size_t(plan.columns) || ids.size() > kMaxTiles) return std::nullopt;
    for (uint32_t id : ids) {
        HeifCoded c;
        const auto tile = m.items.find(id);
        HeifPlan own;
        if (tile == m.items.end() || !ReadCoded(m, id, c) || !ReadProperties(m, tile->second, false, &own))
            return std::nullopt;
        // The tiles' colour serves when the grid names none.
        if (!plan.hasNclx && own.hasNclx && plan.tiles.empty()) {
            // Only the first tile is asked, since the plan holds no tiles only then.
            plan.matrix = own.matrix;
            plan.fullRange = own.fullRange;
        }
        plan.tiles.push_back(std::move(c));
    }
    // Tiles of one size that cover the output, no whole row or column of them left out.
    const int tw = plan.tiles[0].width, th = plan.tiles[0].height;
    for (const HeifCoded& c : plan.tiles)
        if (c.width != tw || c.height != th) return std::nullopt;
    // With 8 columns of 512 and a width of 4032, 4096 covers it and 3584 does not, so the last
    // column is needed. A width of 3584 would leave that column unused and is refused.
    const int64_t cw = int64_t(tw) * plan.columns, ch = int64_t(th) * plan.rows;
    if (cw < plan.width || ch < plan.height || cw - tw >= plan.width || ch - th >= plan.height) return std::nullopt;
    return plan;
}

}   // namespace qm
