/*
 * Builds HEIF files in memory from RGB pixels, either one picture as libheif writes it or a grid
 * assembled box by box. For a grid, each tile is first encoded as a small file of its own; its
 * decoder configuration, optional colour box and coded bytes are cut out of that file. The boxes
 * describing the items are then written around those pieces, and the coded bytes follow in a
 * single mdat. Item 1 is the grid and tile i is item i + 2, a numbering that several boxes must
 * share.
 */
#include "tests/support/HeifGridWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <libheif/heif.h>

namespace qmtest {

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, highest first, as the format stores numbers: 0x1234 with n = 2
// gives 12 34. Higher bits are dropped silently, so n must fit the value.
void Put(Bytes& b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

void Put(Bytes& b, const char* fourcc) { b.insert(b.end(), fourcc, fourcc + 4); }

void Put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The size field counts its own 8-byte header: an ispe payload of 8 bytes grows to 12 with version
// and flags, and its box says 20.
Bytes Box(const char* type, const Bytes& payload)
{
    Bytes b;
    Put(b, 8 + payload.size(), 4);
    Put(b, type);
    Put(b, payload);
    return b;
}

Bytes FullBox(const char* type, int version, uint32_t flags, const Bytes& payload)
{
    Bytes p;
    Put(p, uint64_t(version), 1);
    Put(p, flags, 3);
    Put(p, payload);
    return Box(type, p);
}

// The first box of `type` under `d`, looking into the containers a single-picture file has;
// the whole box (header included).
bool Find(const uint8_t* d, size_t n, const char* type, Bytes& out)
{
    size_t at = 0;
    while (at + 8 <= n) {
        const size_t size = size_t(d[at]) << 24 | size_t(d[at + 1]) << 16 | size_t(d[at + 2]) << 8 | d[at + 3];
        // Sizes 0 and 1 have special meanings in the format and end the search here; a size of 0
        // would also keep the loop in place for good.
        if (size < 8 || size > n - at) return false;
        const char* t = reinterpret_cast<const char*>(d + at + 4);
        if (std::memcmp(t, type, 4) == 0) {
            out.assign(d + at, d + at + size);
            return true;
        }
        // A meta box has 4 bytes of version and flags before its children, the other two
        // containers have none.
        const size_t skip = std::memcmp(t, "meta", 4) == 0 ? 12 : 8;
        if ((std::memcmp(t, "meta", 4) == 0 || std::memcmp(t, "iprp", 4) == 0 || std::memcmp(t, "ipco", 4) == 0) &&
            size >= skip && Find(d + at + skip, size - skip, type, out))
            return true;
        at += size;
    }
    return false;
}

// hvcc and colr are whole boxes, header included, so they can be copied straight into ipco; colr
// stays empty when the tile has none. data is the mdat payload without its header.
struct Encoded {
    Bytes hvcc, colr, data;
};

heif_error Append(heif_context*, const void* data, size_t size, void* to)
{
    auto* b = static_cast<Bytes*>(to);
    b->insert(b->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A single-picture HEIF of `tileWidth` x `tileHeight` from (x0, y0) of `rgb`, as libheif writes it.
bool EncodeWhole(const uint8_t* rgb, int width, int height, int stride, int x0, int y0, const HeifGridOptions& o,
                 Bytes& file, std::string& error, const char* preset = nullptr)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
    heif_image* raw = nullptr;
    heif_error e = heif_image_create(o.tileWidth, o.tileHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw);
    if (e.code != heif_error_Ok) return error = e.message, false;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw, heif_image_release);
    heif_image_add_plane(raw, heif_channel_interleaved, o.tileWidth, o.tileHeight, 8);
    int planeStride = 0;
    uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &planeStride);
    for (int y = 0; y < o.tileHeight; ++y) {
        // Past the last row or column the edge pixel repeats. With width 1000 and x0 = 512, x =
        // 487 reads column 999 and so does every x after it.
        const int sy = std::min(y0 + y, height - 1);
        for (int x = 0; x < o.tileWidth; ++x) {
            const int sx = std::min(x0 + x, width - 1);
            std::memcpy(plane + size_t(y) * size_t(planeStride) + 3 * size_t(x),
                        rgb + size_t(sy) * size_t(stride) + 3 * size_t(sx), 3);
        }
    }
    heif_encoder* encoder = nullptr;
    e = heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &encoder);
    if (e.code != heif_error_Ok) return error = e.message, false;
    heif_encoder_set_lossy_quality(encoder, o.quality);
    if (preset) heif_encoder_set_parameter_string(encoder, "preset", preset);
    e = heif_context_encode_image(ctx.get(), raw, encoder, nullptr, nullptr);
    // Released before the result is checked, so a failed encode frees the encoder too.
    heif_encoder_release(encoder);
    if (e.code != heif_error_Ok) return error = e.message, false;
    heif_writer writer{1, Append};
    e = heif_context_write(ctx.get(), &writer, &file);
    if (e.code != heif_error_Ok) return error = e.message, false;
    return true;
}

bool EncodeTile(const uint8_t* rgb, int width, int height, int stride, int x0, int y0, const HeifGridOptions& o,
                Encoded& out, std::string& error)
{
    Bytes file;
    if (!EncodeWhole(rgb, width, height, stride, x0, y0, o, file, error)) return false;
    Bytes mdat;
    if (!Find(file.data(), file.size(), "hvcC", out.hvcc) || !Find(file.data(), file.size(), "mdat", mdat))
        return error = "libheif wrote no hvcC or mdat", false;
    Find(file.data(), file.size(), "colr", out.colr);
    // The file holds one picture, so all of mdat after the 8-byte header is taken as that tile's
    // coded data.
    out.data.assign(mdat.begin() + 8, mdat.end());
    return true;
}

}   // namespace

std::vector<uint8_t> WriteSingleHeif(const uint8_t* rgb, int width, int height, int stride, int quality,
                                     std::string* error)
{
    // The tile is as large as the picture, so no edge pixel is repeated.
    HeifGridOptions o;
    o.tileWidth = width;
    o.tileHeight = height;
    o.quality = quality;
    Bytes file;
    std::string why;
    if (!EncodeWhole(rgb, width, height, stride, 0, 0, o, file, why, "ultrafast")) {
        if (error) *error = why;
        return {};
    }
    return file;
}

std::vector<uint8_t> WriteGridHeif(const uint8_t* rgb, int width, int height, int stride, const HeifGridOptions& o,
                                   std::string* error)
{
    std::string why;
    // Division rounded up: with tiles of 512, a width of 1024 gives 2 columns and 1025 gives 3.
    const int columns = (width + o.tileWidth - 1) / o.tileWidth, rows = (height + o.tileHeight - 1) / o.tileHeight;
    // The grid item stores rows and columns less one in a byte each, hence the limit of 256.
    if (columns < 1 || rows < 1 || columns > 256 || rows > 256) {
        if (error) *error = "grid out of range";
        return {};
    }
    std::vector<Encoded> tiles(o.oneTile ? 1 : size_t(columns) * size_t(rows));
    const size_t places = size_t(columns) * size_t(rows);
    bool failed = false;
    for (size_t i = 0; i < tiles.size() && !failed; ++i) {
        // Row by row from the top left: with 2 columns, tile 3 is column 1, row 1. The dimg
        // references rely on this order.
        const int c = int(i % size_t(columns)), r = int(i / size_t(columns));
        failed = !EncodeTile(rgb, width, height, stride, c * o.tileWidth, r * o.tileHeight, o, tiles[i], why);
    }
    if (failed) {
        if (error) *error = why;
        return {};
    }

    // Properties: the tiles' configurations (shared where equal), their size, the grid's.
    Bytes ipco;
    std::vector<Bytes> configs;
    std::vector<int> configOf;
    for (const Encoded& t : tiles) {
        auto it = std::find(configs.begin(), configs.end(), t.hvcc);
        if (it == configs.end()) {
            configs.push_back(t.hvcc);
            it = configs.end() - 1;
        }
        // Property numbers count from 1 in the order of the boxes in ipco.
        configOf.push_back(int(it - configs.begin()) + 1);
    }
    for (const Bytes& c : configs) Put(ipco, c);
    // Every box added to ipco from here must take the next number. With one configuration the tile
    // size is 2 and the grid size 3.
    int nextProperty = int(configs.size()) + 1;
    const int tileSize = nextProperty++;
    Bytes ispe;
    Put(ispe, uint64_t(o.tileWidth), 4);
    Put(ispe, uint64_t(o.tileHeight), 4);
    Put(ipco, FullBox("ispe", 0, 0, ispe));
    const int gridSize = nextProperty++;
    ispe.clear();
    Put(ispe, uint64_t(width), 4);
    Put(ispe, uint64_t(height), 4);
    Put(ipco, FullBox("ispe", 0, 0, ispe));
    std::vector<int> gridProps{gridSize};
    if (o.colour && !tiles[0].colr.empty()) {
        Put(ipco, tiles[0].colr);
        gridProps.push_back(nextProperty++);
    }
    if (o.rotation != 0) {
        Put(ipco, Box("irot", Bytes{uint8_t(o.rotation & 3)}));
        // The top bit marks the property as essential, leaving seven bits for its number: property
        // 5 is written as 0x85.
        gridProps.push_back(0x80 | nextProperty++);
    }
    if (o.mirror >= 0) {
        Put(ipco, Box("imir", Bytes{uint8_t(o.mirror & 1)}));
        gridProps.push_back(0x80 | nextProperty++);
    }
    const uint32_t count = uint32_t(tiles.size()) + 1;
    Bytes ipma;
    Put(ipma, count, 4);
    Put(ipma, 1, 2);
    Put(ipma, gridProps.size(), 1);
    for (int p : gridProps) Put(ipma, uint64_t(p), 1);
    for (size_t i = 0; i < tiles.size(); ++i) {
        Put(ipma, i + 2, 2);
        Put(ipma, 2, 1);
        Put(ipma, uint64_t(0x80 | configOf[i]), 1);
        Put(ipma, uint64_t(tileSize), 1);
    }
    const Bytes iprp = Box("iprp", [&] {
        Bytes p = Box("ipco", ipco);
        Put(p, FullBox("ipma", 0, 0, ipma));
        return p;
    }());

    Bytes hdlr;
    Put(hdlr, 0, 4);
    Put(hdlr, "pict");
    Put(hdlr, 0, 4);   // three reserved words
    Put(hdlr, 0, 4);
    Put(hdlr, 0, 4);
    Put(hdlr, 0, 1);
    Bytes pitm;
    Put(pitm, 1, 2);
    Bytes iinf;
    Put(iinf, count, 2);
    for (uint32_t id = 1; id <= count; ++id) {
        Bytes infe;
        Put(infe, id, 2);
        Put(infe, 0, 2);
        Put(infe, id == 1 ? "grid" : "hvc1");
        Put(infe, 0, 1);
        Put(iinf, FullBox("infe", 2, id == 1 ? 0 : 1, infe));   // the tiles are hidden
    }
    Bytes dimg;
    // From item 1 to its tiles, one reference for each place; with oneTile each of them names item
    // 2.
    Put(dimg, 1, 2);
    Put(dimg, places, 2);
    for (size_t i = 0; i < places; ++i) Put(dimg, o.oneTile ? 2 : i + 2, 2);
    Bytes grid;
    // Version 0, then flags 0, which means the output width and height take 16 bits each.
    Put(grid, 0, 1);
    Put(grid, 0, 1);
    Put(grid, uint64_t(rows - 1), 1);
    Put(grid, uint64_t(columns - 1), 1);
    Put(grid, uint64_t(width), 2);
    Put(grid, uint64_t(height), 2);

    Bytes ftyp;
    Put(ftyp, "heic");
    Put(ftyp, 0, 4);
    Put(ftyp, "mif1");
    Put(ftyp, "heic");
    const Bytes ftypBox = Box("ftyp", ftyp);

    // The tiles' offsets depend on the size of 'meta', which holds them in fields of fixed size.
    auto meta = [&](uint64_t dataAt) {
        Bytes iloc;
        Put(iloc, 0x44, 1);   // 4-byte offsets and lengths
        Put(iloc, 0x00, 1);   // no base offset, no index
        Put(iloc, count, 2);
        Put(iloc, 1, 2);
        Put(iloc, 1, 2);   // construction method 1: in 'idat'
        Put(iloc, 0, 2);
        Put(iloc, 1, 2);
        Put(iloc, 0, 4);
        Put(iloc, grid.size(), 4);
        // Offsets count from the start of the file and run on without gaps, so the tiles must go
        // into mdat in this same order.
        uint64_t at = dataAt;
        for (size_t i = 0; i < tiles.size(); ++i) {
            Put(iloc, i + 2, 2);
            Put(iloc, 0, 2);
            Put(iloc, 0, 2);
            Put(iloc, 1, 2);
            Put(iloc, at, 4);
            Put(iloc, tiles[i].data.size(), 4);
            at += tiles[i].data.size();
        }
        Bytes m = FullBox("hdlr", 0, 0, hdlr);
        Put(m, FullBox("pitm", 0, 0, pitm));
        Put(m, FullBox("iinf", 0, 0, iinf));
        Put(m, FullBox("iref", 0, 0, Box("dimg", dimg)));
        Put(m, iprp);
        Put(m, FullBox("iloc", 1, 0, iloc));
        Put(m, Box("idat", grid));
        return FullBox("meta", 0, 0, m);
    };
    // A first pass with offset 0 only measures meta. The real offset adds ftyp, meta and the
    // 8-byte mdat header: 24 + 500 + 8 = 532 for a meta of 500 bytes.
    const size_t metaSize = meta(0).size();
    Bytes file = ftypBox;
    Put(file, meta(ftypBox.size() + metaSize + 8));
    Bytes mdat;
    for (const Encoded& t : tiles) Put(mdat, t.data);
    Put(file, Box("mdat", mdat));
    return file;
}

}   // namespace qmtest
