#include "support/world_fixture.h"
#include "world/map_store.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t C = 0x7f112233u; // any colour

int32_t size_of_words(const std::vector<uint32_t>& words)
{
    return get_column_size(reinterpret_cast<const SpanHeader*>(words.data()));
}

TEST(ColumnSize, FollowsLengthsToTheLastSpansTopColours)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        int32_t bytes;
    };
    const Case cases[] = {
        {"one span, top at 63", {span_word(0, 63, 63, 0), C}, 8},
        {"runs [10,20) and [30,64)", {span_word(3, 10, 10, 0), C, C, span_word(0, 30, 30, 20), C}, 20},
        {"last span without top colours", {span_word(3, 10, 10, 0), C, C, span_word(0, 30, 29, 30)}, 16},
        // length 1 + 2 top colours + 3 bottom colours: skipped by length alone.
        {"span with bottom colours",
         {span_word(6, 5, 6, 0), C, C, C, C, C, span_word(0, 40, 41, 30), C, C},
         36},
    };
    for (const Case& c : cases) EXPECT_EQ(size_of_words(c.words), c.bytes) << c.what;
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_column_store(&column_store[1]); }
    // Marks words [first, first + count) used or free.
    static void mark(int32_t first, int32_t count, bool used)
    {
        for (int32_t w = first; w < first + count; w++) {
            if (used)
                column_store_used[w >> 5] |= 1u << (w & 31);
            else
                column_store_used[w >> 5] &= ~(1u << (w & 31));
        }
    }
    static int32_t index_of(const uint32_t* p) { return store_word_index(p); }
};

TEST_F(StoreTest, ResetMarksEverythingBelowTheCursorUsed)
{
    for (int32_t end : {1, 37, 64, 100000, COLUMN_STORE_DWORDS}) {
        reset_column_store(&column_store[0] + end);
        EXPECT_EQ(column_store_cursor, end);
        for (int32_t w : {0, end - 1, end, end + 1, COLUMN_STORE_DWORDS - 1}) {
            if (w < 0 || w >= COLUMN_STORE_DWORDS) continue;
            EXPECT_EQ(is_store_word_used(w), w < end || w == 0) << "end " << end << " word " << w;
        }
    }
}

TEST_F(StoreTest, WordZeroIsNeverHandedOut)
{
    EXPECT_EQ(index_of(alloc_column(4)), 1);
    // The second pass starts at word 0, which is used; the walk back from a
    // free probe stops there.
    reset_column_store(&column_store[1]);
    column_store_cursor = 0;
    EXPECT_EQ(index_of(alloc_column(12)), 1);
    EXPECT_EQ(column_store_cursor, 4);
}

TEST_F(StoreTest, AllocationsFollowTheCursor)
{
    reset_column_store(&column_store[1000]);
    EXPECT_EQ(index_of(alloc_column(8)), 1000);
    EXPECT_EQ(index_of(alloc_column(12)), 1002);
    EXPECT_EQ(column_store_cursor, 1005);
    EXPECT_TRUE(is_store_word_used(1004));
    EXPECT_FALSE(is_store_word_used(1005));
}

TEST_F(StoreTest, FreeRunBeforeTheCursorIsFoundByTheSecondPass)
{
    // Everything used except words 500..503; the cursor stands after them.
    reset_column_store(&column_store[0] + COLUMN_STORE_DWORDS);
    mark(500, 4, false);
    column_store_cursor = 2000;
    EXPECT_EQ(index_of(alloc_column(16)), 500);
    EXPECT_EQ(column_store_cursor, 504);
    EXPECT_TRUE(is_store_word_used(503));
}

TEST_F(StoreTest, ProbesLieBWordsApart)
{
    // From cursor 100, 4-word requests probe 100, 104, 108, ...
    reset_column_store(&column_store[0] + COLUMN_STORE_DWORDS);
    column_store_cursor = 100;
    mark(104, 3, false); // shorter run at a probe: moved on from
    mark(110, 4, false); // 4-word run holding probe 112: found from its start
    EXPECT_EQ(index_of(alloc_column(16)), 110);
    EXPECT_EQ(column_store_cursor, 114);

    // A run of exactly b words beginning at a probe is taken whole.
    mark(120, 5, false);
    column_store_cursor = 115;
    EXPECT_EQ(index_of(alloc_column(20)), 120);
    EXPECT_EQ(column_store_cursor, 125);

    // A probe deep inside a free run: the run's first b words lie behind it.
    mark(200, 11, false);
    column_store_cursor = 208;
    EXPECT_EQ(index_of(alloc_column(16)), 200);
    EXPECT_EQ(column_store_cursor, 204);
}

TEST_F(StoreTest, RunNearTheEndIsFoundOnlyFromAProbeBelowTheLimit)
{
    constexpr int32_t b = 8;
    reset_column_store(&column_store[0] + COLUMN_STORE_DWORDS);
    mark(COLUMN_STORE_DWORDS - b - 1, b, false);
    column_store_cursor = COLUMN_STORE_DWORDS - b - 1;
    EXPECT_EQ(index_of(alloc_column(b * 4)), COLUMN_STORE_DWORDS - b - 1);
}

using StoreDeathTest = StoreTest;

TEST_F(StoreDeathTest, ExhaustedStoreEndsTheProcessWithMinusOne)
{
    constexpr int32_t b = 8;
    // Only free run: the last b words, whose probe points all lie at or beyond
    // COLUMN_STORE_DWORDS - b.
    EXPECT_EXIT(
        {
            reset_column_store(&column_store[0] + COLUMN_STORE_DWORDS);
            mark(COLUMN_STORE_DWORDS - b, b, false);
            column_store_cursor = COLUMN_STORE_DWORDS - 2 * b;
            alloc_column(b * 4);
        },
        ::testing::ExitedWithCode(255), "");
    // Every free run shorter than the request.
    EXPECT_EXIT(
        {
            reset_column_store(&column_store[0] + COLUMN_STORE_DWORDS);
            for (int32_t w = 1000; w < 100000; w += 10) mark(w, 7, false);
            alloc_column(b * 4);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(StoreTest, FreeColumnClearsExactlyItsWords)
{
    lay_flat_map(30);
    put_column_words(7, 9, {span_word(3, 10, 10, 0), C, C, span_word(0, 30, 30, 20), C});
    const SpanHeader* column = column_table[column_index(7, 9)];
    int32_t w = store_word_index(column);
    EXPECT_TRUE(is_store_word_used(w - 1));
    free_column(column);
    for (int32_t i = 0; i < 5; i++) EXPECT_FALSE(is_store_word_used(w + i));
    EXPECT_EQ(column_store[w + 3], span_word(0, 30, 30, 20)) << "freed words keep their contents";
}

TEST_F(StoreTest, ReplacingAColumnMayReuseItsOwnWords)
{
    // Old column freed first, so a same-size replacement in a full store fits.
    lay_flat_map(30);
    fill_ints(column_store_used, COLUMN_STORE_USED_WORDS, 0xffffffffu);
    const SpanHeader* before = column_table[column_index(3, 3)];
    put_column_words(3, 3, {span_word(0, 20, 20, 0), C});
    EXPECT_EQ(column_table[column_index(3, 3)], before);
}

TEST(StoreWords, CopyAndFill)
{
    uint32_t a[5] = {1, 2, 3, 4, 5};
    uint32_t b[5] = {};
    copy_dwords(a, b, 4);
    EXPECT_EQ(std::vector<uint32_t>(b, b + 5), (std::vector<uint32_t>{1, 2, 3, 4, 0}));
    fill_ints(b + 1, 3, 9u);
    EXPECT_EQ(std::vector<uint32_t>(b, b + 5), (std::vector<uint32_t>{1, 9, 9, 9, 0}));
}

} // namespace
