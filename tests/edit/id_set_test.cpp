// The vertex pass's id set as a unit: for ids in runs, with gaps, with low
// bits that vary or not, scattered, null, and ids outside the range of the
// first fill, it answers as a set does.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "edit/id_set.h"
#include "memory/allocation_registry.h"

namespace tavrotest {
namespace {

using tavro::IdInsert;
using tavro::IdSet;

HostPointId idOf(uintptr_t value)
{
    return reinterpret_cast<HostPointId>(value);
}

std::vector<uintptr_t> run(uintptr_t first, uintptr_t count, uintptr_t stride)
{
    std::vector<uintptr_t> ids;
    for (uintptr_t i = 0; i < count; ++i)
        ids.push_back(first + i * stride);
    return ids;
}

struct IdSetCase {
    const char*            name;
    std::vector<uintptr_t> first;   // the first fill
    std::vector<uintptr_t> later;   // inserted one by one afterwards
    bool                   hashed;  // the form the first fill should choose
};

void PrintTo(const IdSetCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdSetTest : public ::testing::TestWithParam<IdSetCase> {
protected:
    void TearDown() override { tavro::releaseTracked(nullptr); }
};

TEST_P(IdSetTest, AnswersAsASetDoes)
{
    const IdSetCase& c = GetParam();
    std::vector<HostPointId> first;
    for (uintptr_t id : c.first)
        first.push_back(idOf(id));
    IdSet set{};
    int64_t capacity = static_cast<int64_t>(c.first.size() + c.later.size());
    ASSERT_TRUE(tavro::openIdSet(&set, capacity, first.data(), static_cast<int32_t>(first.size())));
    EXPECT_EQ(tavro::idSetHashed(set), c.hashed);

    std::set<uintptr_t> model(c.first.begin(), c.first.end());
    for (uintptr_t id : c.later) {
        IdInsert expected = model.insert(id).second ? IdInsert::Added : IdInsert::Present;
        EXPECT_EQ(tavro::insertId(&set, idOf(id)), expected) << "id " << id;
    }
    tavro::closeIdSet(&set);
}

constexpr uintptr_t kRecords = uintptr_t{0xB0000000u};  // records of 48 bytes from here

INSTANTIATE_TEST_SUITE_P(
    Forms, IdSetTest,
    ::testing::Values(
        // Indices from 1: the ids of the run again, then ids on either side
        // of it and null (below the least, by wrapping), each twice.
        IdSetCase{"IndicesFromOne", run(1, 100, 1), {1, 50, 100, 101, 0, 7000, 101, 0, 7000, 100}, false},
        // From 0: the null id opens the range.
        IdSetCase{"IndicesFromZero", run(0, 64, 1), {0, 63, 64, 0, 64}, false},
        // Every other index: the gaps inside the range, and ids whose lowest
        // bit the first fill never sets, are new ids like any other.
        IdSetCase{"EvenIdsWithGaps", run(10, 50, 2), {10, 11, 12, 13, 11, 13, 108, 109, 109, 9, 9}, false},
        // The first fill in descending order: its least id is its last.
        IdSetCase{"Descending", {90, 80, 70, 60, 50, 40, 30, 20, 10}, {10, 15, 20, 25, 25, 5, 95, 95}, false},
        // Records 48 bytes apart, high in the address space: 16 bytes of
        // alignment shared, the rest of the stride a multiple of it.
        IdSetCase{"RecordAddresses", run(kRecords, 40, 48),
                  {kRecords, kRecords + 48, kRecords + 16, kRecords + 16, kRecords - 48, kRecords + 48 * 40}, false},
        // One id: a range of one.
        IdSetCase{"OneId", {12345}, {12345, 12346, 12344, 12346}, false},
        // Ids scattered over the whole width: hashed.
        IdSetCase{"Scattered",
                  {uintptr_t{0x9E3779B9u}, uintptr_t{0x7F4A7C15u}, 3, uintptr_t{0xC2B2AE35u}, uintptr_t{0x27D4EB2Fu}},
                  {3, 4, 0, 0, uintptr_t{0x7F4A7C15u}, uintptr_t{0x7F4A7C16u}}, true},
        // No first fill: hashed, and null is an id like any other.
        IdSetCase{"Empty", {}, {0, 5, 0, 5, 6}, true}),
    [](const ::testing::TestParamInfo<IdSetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrotest
