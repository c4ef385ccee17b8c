#include "Quantizer.h"

#include <cstring>

const PALETTEENTRY kStandardColors[16] = {
    {0, 0, 0, 0},     {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0}, {128, 0, 128, 0},
    {0, 128, 128, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0}, {255, 255, 0, 0},
    {0, 0, 255, 0},   {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

namespace {

// Nodes are handed out from blocks and given back a whole chain at a time by FreeBlocks; a merged
// node just stays unused in its block.
struct NodeBlock {
    NodeBlock* next;  // the block allocated before this one
    cColorNode nodes[kQuantNodeBlock];
};

// Candidates of the search, one slot each, in the search's post-order: a
// subtree's candidates are consecutive, so a search is a scan of one range.
struct LookupTable {
    uint32_t count;
    int32_t* red;
    int32_t* green;
    int32_t* blue;
    int32_t* index;
};

// The table copies palette colours and the nodes hold ranges into it, so a change to either must
// come through here first.
void DropLookup(cQuantizer* q) {
    if (!q->lookup) return;
    MemFree(q->lookup);
    q->lookup = nullptr;
}

// Leaves q->palette alone, because QuantRebuildTree reads it right after this call.
void FreeBlocks(cQuantizer* q) {
    DropLookup(q);
    NodeBlock* block = static_cast<NodeBlock*>(q->blocks);
    while (block) {
        NodeBlock* next = block->next;
        MemFree(block);
        block = next;
    }
    q->blocks = nullptr;
    q->nextNode = nullptr;
    q->freeNodes = 0;
    q->nodeCount = 0;
    q->root = nullptr;
}

cColorNode* NewNode(cQuantizer* q) {
    if (q->freeNodes <= 0) {
        NodeBlock* block = static_cast<NodeBlock*>(MemAlloc(sizeof(NodeBlock)));
        if (!block) return nullptr;
        block->next = static_cast<NodeBlock*>(q->blocks);
        q->blocks = block;
        q->nextNode = block->nodes;
        q->freeNodes = kQuantNodeBlock;
    }
    cColorNode* node = q->nextNode++;
    --q->freeNodes;
    ++q->nodeCount;
    // Block memory arrives with unknown content, and the tree relies on null children and zero
    // sums in a new node.
    std::memset(node, 0, sizeof *node);
    return node;
}

// The root is its own parent, so QuantNearest can step up from it without a test. Its weight is
// the largest 32-bit value and QuantInsertColor does not add to it, which gives QuantReduce a
// ceiling to search down from.
bool NewRoot(cQuantizer* q) {
    cColorNode* root = NewNode(q);
    if (!root) return false;
    root->parent = root;
    root->midRed = root->midGreen = root->midBlue = 128;
    root->weight = 0xFFFFFFFFu;
    q->root = root;
    return true;
}

// One bit per component, set when it lies strictly above the node's middle. At the root, with
// middle 128, the colour (200, 100, 50) gives child 1, and a component of exactly 128 stays in the
// lower half.
inline int ChildId(const cColorNode* node, int r, int g, int b) {
    return (r > node->midRed ? 1 : 0) | (g > node->midGreen ? 2 : 0) | (b > node->midBlue ? 4 : 0);
}

// Unlinks a node and hands what ended at it to its parent.
void MergeIntoParent(cQuantizer* q, cColorNode* node) {
    DropLookup(q);
    cColorNode* parent = node->parent;
    parent->childMask = static_cast<uint8_t>(parent->childMask & ~(1u << node->id));
    parent->child[node->id] = nullptr;
    parent->count += node->count;
    parent->sumRed += node->sumRed;
    parent->sumGreen += node->sumGreen;
    parent->sumBlue += node->sumBlue;
    --q->nodeCount;
}

void MergeLevel(cQuantizer* q, cColorNode* node, uint32_t level) {
    for (cColorNode* child : node->child) {
        if (!child) continue;
        if (child->level == level)
            MergeIntoParent(q, child);
        else
            MergeLevel(q, child, level);
    }
}

// An insert adds its weight to the nodes along its path below the root, so a child weighs no more
// than its parent and is folded before it. The survivors are counted again, and the lightest of
// them sets the limit for the next pass.
void PruneWalk(cQuantizer* q, cColorNode* node) {
    for (cColorNode* child : node->child)
        if (child) PruneWalk(q, child);
    if (node != q->root && node->weight <= q->pruneLimit) {
        MergeIntoParent(q, node);
        return;
    }
    if (node->count > 0) ++q->colorCount;
    if (node->weight < q->nextPruneLimit) q->nextPruneLimit = node->weight;
}

// The node is numbered between its lower and upper four children, so entries run roughly from low
// to high blue, the bit worth 4 in a child's id. Adding half the count rounds the mean: a sum of
// 10 over 4 pixels gives (2 + 10) / 4 = 3.
void AssignWalk(cQuantizer* q, cColorNode* node) {
    for (int i = 0; i < 4; ++i)
        if (node->child[i]) AssignWalk(q, node->child[i]);
    if (node->count > 0 && q->colorCount < q->palette->palNumEntries) {
        PALETTEENTRY& entry = q->palette->palPalEntry[q->colorCount];
        uint64_t half = node->count / 2;
        entry.peRed = static_cast<BYTE>(DivideWide(half + node->sumRed, node->count));
        entry.peGreen = static_cast<BYTE>(DivideWide(half + node->sumGreen, node->count));
        entry.peBlue = static_cast<BYTE>(DivideWide(half + node->sumBlue, node->count));
        entry.peFlags = 0;
        node->index = static_cast<int32_t>(q->colorCount++);
    }
    for (int i = 4; i < 8; ++i)
        if (node->child[i]) AssignWalk(q, node->child[i]);
}

bool IsCandidate(const cQuantizer* q, const cColorNode* node) {
    // Inner nodes carry index 0 from their zero fill, so the count is what tells them from the
    // owner of entry 0.
    return node->count != 0 && node->index >= 0 && node->index < q->palette->palNumEntries;
}

uint32_t CountCandidates(const cQuantizer* q, const cColorNode* node) {
    uint32_t n = IsCandidate(q, node) ? 1 : 0;
    for (const cColorNode* child : node->child)
        if (child) n += CountCandidates(q, child);
    return n;
}

// Same visiting order as SearchWalk: children by id, then the node.
void FillLookup(const cQuantizer* q, LookupTable* t, cColorNode* node) {
    // The half-open range from searchFirst to searchEnd covers the candidates of the node's whole
    // subtree.
    node->searchFirst = t->count;
    for (cColorNode* child : node->child)
        if (child) FillLookup(q, t, child);
    if (IsCandidate(q, node)) {
        const PALETTEENTRY& e = q->palette->palPalEntry[node->index];
        t->red[t->count] = e.peRed;
        t->green[t->count] = e.peGreen;
        t->blue[t->count] = e.peBlue;
        t->index[t->count] = node->index;
        ++t->count;
    }
    node->searchEnd = t->count;
}

bool BuildLookup(cQuantizer* q) {
    const uint64_t n = CountCandidates(q, q->root);
    // The record and its four arrays share one block, so a single MemFree in DropLookup releases
    // them.
    void* block = MemAlloc(sizeof(LookupTable) + 4 * sizeof(int32_t) * (n ? n : 1));
    if (!block) return false;
    LookupTable* t = static_cast<LookupTable*>(block);
    int32_t* slots = reinterpret_cast<int32_t*>(t + 1);
    t->count = 0;
    t->red = slots;
    t->green = slots + n;
    t->blue = slots + 2 * n;
    t->index = slots + 3 * n;
    FillLookup(q, t, q->root);
    q->lookup = block;
    return true;
}

// The plain search, kept for when the lookup table cannot be allocated.
void SearchWalk(cQuantizer* q, const cColorNode* node, int r, int g, int b) {
    for (const cColorNode* child : node->child)
        if (child) SearchWalk(q, child, r, g, b);
    if (node->count == 0 || node->index < 0 || node->index >= q->palette->palNumEntries) return;
    const PALETTEENTRY& e = q->palette->palPalEntry[node->index];
    // Differences run from -255 to 255; adding 255 makes them valid positions in squares.
    uint32_t distance = static_cast<uint32_t>(q->squares[e.peRed - r + 255] + q->squares[e.peGreen - g + 255] +
                                              q->squares[e.peBlue - b + 255]);
    if (distance < q->bestDistance) {
        q->bestDistance = distance;
        q->bestIndex = node->index;
    }
}

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

uint64_t LogPaletteBytes(int n) { return 4 + 4ull * static_cast<uint64_t>(n > 0 ? n : 0); }

// Long division, one bit at a time from the top. For 13 / 4 the rest goes 1, 3, 6, 5; the last two
// reach 4 and set bits 1 and 0, giving 3. A zero divisor gives all ones instead of a trap.
uint64_t DivideWide(uint64_t n, uint64_t d) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | (n >> bit & 1);
        if (rest >= d) {
            rest -= d;
            quotient |= uint64_t{1} << bit;
        }
    }
    return quotient;
}

// The caller ensures that whole is above zero. Row 3 of 7 gives 300 / 7 = 42.
int32_t PercentOf(int64_t part, int64_t whole) {
    return static_cast<int32_t>(DivideWide(static_cast<uint64_t>(part) * 100, static_cast<uint64_t>(whole)));
}

// A colour count outside 1 to 256 is refused with -1 before the old tree is touched. The old
// blocks are freed here, so the record must be zero-filled before its first use.
int QuantInitFor(cQuantizer* q, const cDisplay* display, int depth, int colorCount) {
    int m = colorCount;
    if (m == 0) m = display ? display->colorCount : -1;
    if (m <= 0 || m > 256) return -1;

    FreeBlocks(q);
    int n = depth;
    // Derives the depth as roughly the base-4 logarithm of the colour count. For 256, m runs 64,
    // 16, 4, 1, 0 while n climbs to 6, and taking off 2 leaves 4. For 16 the result is 2.
    if (n == 0) {
        n = 1;
        do {
            m >>= 2;
            ++n;
        } while (m > 0);
        if (n > 2) n -= 2;
    }
    if (n < 2) n = 2;
    if (n > 8) n = 8;
    q->depth = static_cast<uint32_t>(n);
    if (!NewRoot(q)) return DIBERR_MEMORY;
    q->colorCount = 0;
    for (int d = -255; d <= 255; ++d) q->squares[d + 255] = d * d;
    return 0;
}

// Walks down from the root, creating missing nodes, and adds the colour's sums to the last node
// alone. When two colours end at the same node, the later index replaces the earlier one. A
// failure midway leaves the nodes and weights added so far.
int QuantInsertColor(cQuantizer* q, uint8_t r, uint8_t g, uint8_t b, uint32_t weight, int32_t index) {
    DropLookup(q);
    // Bounds the tree's memory: classification goes on one level shallower.
    if (q->nodeCount > kQuantMaxNodes && q->depth > 1) {
        // MergeLevel leaves colorCount as it was, so the count may now be too high; QuantReduce
        // recounts with each pass.
        MergeLevel(q, q->root, q->depth);
        --q->depth;
    }
    cColorNode* node = q->root;
    for (uint32_t level = 1; level <= q->depth; ++level) {
        int id = ChildId(node, r, g, b);
        cColorNode* child = node->child[id];
        if (!child) {
            child = NewNode(q);
            if (!child) return DIBERR_MEMORY;
            // The distance from the parent's middle to the child's: 64 at level 1, so 64 or 192,
            // then 32, down to 1 at level 7 and 0 at level 8.
            int h = (1 << (8 - level)) >> 1;
            child->parent = node;
            child->id = static_cast<uint8_t>(id);
            child->level = static_cast<uint8_t>(level);
            child->midRed = static_cast<uint8_t>(node->midRed + ((id & 1) ? h : -h));
            child->midGreen = static_cast<uint8_t>(node->midGreen + ((id & 2) ? h : -h));
            child->midBlue = static_cast<uint8_t>(node->midBlue + ((id & 4) ? h : -h));
            node->child[id] = child;
            node->childMask = static_cast<uint8_t>(node->childMask | 1u << id);
            if (level == q->depth) ++q->colorCount;
        }
        child->weight += weight;
        node = child;
    }
    node->count += weight;
    node->sumRed += static_cast<uint64_t>(r) * weight;
    node->sumGreen += static_cast<uint64_t>(g) * weight;
    node->sumBlue += static_cast<uint64_t>(b) * weight;
    node->index = index;
    return 0;
}

int QuantAddDib(cQuantizer* q, const cDib* dib) {
    const BITMAPINFOHEADER& h = dib->header;
    uint32_t bitCount = h.biBitCount;
    if (bitCount != 4 && bitCount != 8 && bitCount != 24) return DIBERR_FORMAT;
    if (!q->root || !dib->bits || h.biWidth <= 0 || h.biHeight <= 0) return DIBERR_FORMAT;
    const int32_t width = h.biWidth, height = h.biHeight;
    q->progress = 0;
    q->progressTotal = height;

    auto colorAt = [&](const uint8_t* row, int32_t x) -> uint32_t {
        if (bitCount == 24) return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
        uint8_t index = bitCount == 8 ? row[x] : static_cast<uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
        const RGBQUAD& c = dib->colors[index];
        return c.rgbBlue | c.rgbGreen << 8 | c.rgbRed << 16;
    };

    for (int32_t k = 0; k < height; ++k) {
        if (q->progressProc && q->progressProc(PercentOf(k, height), q->progressUser)) return DIBERR_CANCELLED;
        q->progress = k;
        const uint8_t* row = dib->bits + static_cast<uint64_t>(k) * dib->stride;
        int32_t x = 0;
        while (x < width) {
            if (q->cancel) return DIBERR_CANCELLED;
            uint32_t color = colorAt(row, x);
            int32_t end = x + 1;
            while (end < width && colorAt(row, end) == color) ++end;
            // A run of n pixels weighs n + 1, so a single pixel counts 2.
            int code = QuantInsertColor(q, static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                                        static_cast<uint8_t>(color), static_cast<uint32_t>(end - x) + 1, 0);
            if (code) return code;
            x = end;
        }
    }
    return 0;
}

LOGPALETTE* NewLogPaletteFor(const cDisplay* display, int reserve, int entries, int* reservedCount) {
    int n = entries;
    if (reserve) {
        int d = display ? display->colorCount : -1;
        // With reserve, a smaller request grows to the screen's colour count: 16 entries asked on
        // a 256-colour screen become 256. Counts of 0 or less or above 256 are ignored.
        if (d > 0 && d <= 256 && n < d) n = d;
    }
    // A palette never holds more entries than a colour table can index.
    if (n <= 0 || n > 256) return nullptr;
    LOGPALETTE* palette = static_cast<LOGPALETTE*>(MemAllocZeroed(LogPaletteBytes(n)));
    if (!palette) return nullptr;
    for (int i = 0; i < n; ++i) palette->palPalEntry[i] = PALETTEENTRY{255, 255, 255, 0};

    int reserved = 0;
    if (reserve && display && display->hasPalette) {
        std::memcpy(palette->palPalEntry, display->systemPalette, sizeof(PALETTEENTRY) * static_cast<size_t>(n));
        reserved = display->reservedCount;
    } else if (reserve) {
        // The standard colours split between both ends; a palette of fewer
        // than 16 entries keeps as many of each end as fit, so a two-entry
        // palette is black then white.
        int low = n / 2 < 8 ? n / 2 : 8;
        int high = n - n / 2 < 8 ? n - n / 2 : 8;
        for (int j = 0; j < low; ++j) palette->palPalEntry[j] = kStandardColors[j];
        for (int j = 0; j < high; ++j) palette->palPalEntry[n - 1 - j] = kStandardColors[15 - j];
        reserved = low + high;
    }
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(n);
    if (reservedCount) *reservedCount = reserved;
    return palette;
}

// Raises the weight limit pass by pass until few enough colours remain; target must be at least 1,
// as the root can hold the last one. Take leaves of weight 2, 3 and 7 under one parent and target
// 2. Limit 1 folds none, limit 2 folds the first into the parent, which now counts as a colour
// itself, and limit 3 folds the second, leaving two.
int QuantReduce(cQuantizer* q, uint32_t target) {
    const uint32_t before = q->colorCount;
    q->nextPruneLimit = 1;
    while (q->colorCount > target) {
        if (q->cancel) return DIBERR_CANCELLED;
        q->pruneLimit = q->nextPruneLimit;
        // Starts below the root's own weight, so that PruneWalk can lower it to the lightest
        // survivor.
        q->nextPruneLimit = q->root->weight - 1;
        q->colorCount = 0;
        PruneWalk(q, q->root);
        int64_t done = static_cast<int64_t>(before) - q->colorCount;
        if (done < 0) done = 0;
        if (done > q->progressTotal) done = q->progressTotal;
        q->progress = static_cast<int32_t>(done);
        if (q->progressProc && q->progressTotal > 0 &&
            q->progressProc(PercentOf(done, q->progressTotal), q->progressUser))
            return DIBERR_CANCELLED;
    }
    return 0;
}

void QuantAssignColors(cQuantizer* q) { AssignWalk(q, q->root); }

// The pixel statistics go and the palette entries take their place, reserved ones included, at
// full depth and with their entry number as index.
int QuantRebuildTree(cQuantizer* q) {
    FreeBlocks(q);
    if (!NewRoot(q)) return DIBERR_MEMORY;
    q->colorCount = 0;
    q->depth = 8;
    for (int i = 0; i < q->palette->palNumEntries; ++i) {
        const PALETTEENTRY& e = q->palette->palPalEntry[i];
        if (int code = QuantInsertColor(q, e.peRed, e.peGreen, e.peBlue, 1, i)) return code;
    }
    return 0;
}

// Follows the colour down to the deepest node that exists, then goes up one level so that its
// siblings compete too. The answer is the nearest entry within that parent's subtree, not
// necessarily in the whole palette, and 0 when the subtree holds no candidate.
int QuantNearest(cQuantizer* q, int red, int green, int blue) {
    q->bestIndex = 0;
    q->bestDistance = 0xFFFFFFFFu;
    if (!q->root || !q->palette) return 0;
    int r = Clamp255(red), g = Clamp255(green), b = Clamp255(blue);
    cColorNode* node = q->root;
    for (;;) {
        int id = ChildId(node, r, g, b);
        if (!(node->childMask & (1u << id)) || !node->child[id]) break;
        node = node->child[id];
    }
    node = node->parent;
    if (!q->lookup && !BuildLookup(q)) {
        SearchWalk(q, node, r, g, b);
        return q->bestIndex;
    }
    // Strictly smaller replaces the best, so the first of equals in search
    // order wins, as in the walk.
    const LookupTable* t = static_cast<const LookupTable*>(q->lookup);
    const uint32_t end = node->searchEnd;
    uint32_t best = 0xFFFFFFFFu, at = end;
    for (uint32_t i = node->searchFirst; i < end; ++i) {
        int32_t dr = t->red[i] - r, dg = t->green[i] - g, db = t->blue[i] - b;
        uint32_t distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
        if (distance < best) {
            best = distance;
            at = i;
        }
    }
    if (at != end) {
        q->bestDistance = best;
        q->bestIndex = t->index[at];
    }
    return q->bestIndex;
}

// The returned palette belongs to q and lasts until the next build or QuantFree. If no new palette
// can be made, the old one stays; a failure after the exchange leaves q without one.
LOGPALETTE* QuantBuildPaletteFor(cQuantizer* q, const cDisplay* display, int entries, int reserve) {
    if (!q->root) return nullptr;
    int reserved = 0;
    LOGPALETTE* palette = NewLogPaletteFor(display, reserve, entries, &reserved);
    if (!palette) return nullptr;
    DropLookup(q);
    MemFree(q->palette);
    q->palette = palette;

    auto fail = [q]() -> LOGPALETTE* {
        DropLookup(q);
        MemFree(q->palette);
        q->palette = nullptr;
        return nullptr;
    };
    int freeEntries = palette->palNumEntries - reserved;
    if (freeEntries > 0) {
        q->progress = 0;
        q->progressTotal = static_cast<int32_t>(q->colorCount) - freeEntries;
        if (QuantReduce(q, static_cast<uint32_t>(freeEntries))) return fail();
        // Free slots start after the lower half of the reserved ones. With 256 entries and 20
        // reserved, up to 236 colours fill 10 to 245 and leave 246 to 255 alone.
        q->firstFree = reserved / 2;
        q->colorCount = static_cast<uint32_t>(q->firstFree);
        QuantAssignColors(q);
    }
    if (QuantRebuildTree(q)) return fail();
    q->progress = q->progressTotal;
    return palette;
}

// Without reserve the table becomes the palette in its own order, and the tree needs no rebuild
// because the colours went in with their entry number as index. With reserve they are pruned and
// numbered afresh, together with colours inserted earlier, so positions may change.
LOGPALETTE* QuantAddColorTableFor(cQuantizer* q, const cDisplay* display, const RGBQUAD* table, int count,
                                  int reserve) {
    if (!q->root || count <= 0 || count > 256) return nullptr;
    for (int i = 0; i < count; ++i) {
        if (QuantInsertColor(q, table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 1, i)) return nullptr;
    }
    if (reserve) return QuantBuildPaletteFor(q, display, count, reserve);
    LOGPALETTE* palette = NewLogPaletteFor(nullptr, 0, count, nullptr);
    if (!palette) return nullptr;
    for (int i = 0; i < count; ++i)
        palette->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    DropLookup(q);
    MemFree(q->palette);
    q->palette = palette;
    return palette;
}

// Clears the pointers along with the memory, so the record can go back to QuantInitFor.
void QuantFree(cQuantizer* q) {
    FreeBlocks(q);
    MemFree(q->palette);
    q->palette = nullptr;
}
