// Queries, edits and compiles must not touch the heap: they run many times a
// tick. Every operator new of this binary is counted, and so is every malloc,
// calloc and realloc where no sanitizer owns those.
#include "support/world_fixture.h"
#include "world/block_actions.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {
unsigned long heap_calls = 0;
}

void* operator new(size_t n)
{
    heap_calls++;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

#if defined(__SANITIZE_ADDRESS__)
#define KYR_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYR_COUNT_MALLOC 0
#endif
#endif
#ifndef KYR_COUNT_MALLOC
#define KYR_COUNT_MALLOC 1
#endif

#if KYR_COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n)
{
    heap_calls++;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m)
{
    heap_calls++;
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n)
{
    heap_calls++;
    return __libc_realloc(p, n);
}
}
#endif

namespace {

TEST(NoHeap, QueriesEditsAndCompilesAllocateNothing)
{
    prepare_edit_engine();
    for (int i = 0; i < MAP_COLUMNS; i++)
        gen_heightmap[i] = {1, 2, 3, uint8_t(30 + (i % 512) / 64 + (i / 512) / 128)};
    build_map_from_heightmap(gen_heightmap);
    parse_map();

    // The counter itself must see a real allocation (volatile: a new/delete
    // pair may otherwise be elided).
    unsigned long before = heap_calls;
    int* volatile probe = new int(5);
    unsigned long after = heap_calls;
    delete probe;
    ASSERT_GT(after, before);
#if KYR_COUNT_MALLOC
    before = heap_calls;
    void* volatile block = std::malloc(16);
    after = heap_calls;
    std::free(block);
    ASSERT_GT(after, before);
#endif

    before = heap_calls;
    int sink = 0;
    Vec3 out;
    const AreaRect rect = {10, 10, 50, 50};
    for (int i = 0; i < 200; i++) {
        int x = (i * 37) % 512;
        int y = (i * 91) % 512;
        destroy_block({x, y, get_column_top(x, y)});
        destroy_three_blocks({x, y, 40});
        destroy_block_cube({x, y, 35});
        build_block({x, y, 20}, 0x00ff00ffu);
        RunList* r = edit_column(x, y);
        remove_solid_range(r, 50, 52);
        add_solid_range(r, 10, 12);
        finish_edit();
        damage_block({x, y, 20}, 1.0);
        sink += is_point_blocking(float(x) + 0.5f, float(y) + 0.5f, 33.0f);
        sink += is_voxel_solid(x, y, 40) + is_voxel_solid_wrapped(x - 1, y, 40) + is_voxel_blocking(x, y, 63);
        sink += find_ground_z(x, y, 5) + get_column_top(x, y) + compute_shade(x, y, 40);
        sink += find_voxel_colour(x, y, 20) != nullptr;
        sink += get_voxel_colour_slot(x, y, 20) != nullptr;
        pick_ground_point(&out, &rect);
    }
    expire_block_damage(100.0);
    parse_map(); // over the store as it lies: table, fix-up, shading
    EXPECT_EQ(heap_calls, before) << "sink " << sink;
}

} // namespace
