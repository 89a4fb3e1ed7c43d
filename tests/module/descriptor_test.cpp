// What the host reads from the loaded module file before it activates the tool.
#include <cstring>

#include "tests/support/fixture.h"

namespace tavrotest {
namespace {

class DescriptorTest : public HostFixture {
protected:
    // Refers to the descriptor inside the loaded module, so the reference must not be used after
    // an unload.
    const HostModuleDescriptor& descriptor() { return *host.module().descriptor(); }
};

TEST_F(DescriptorTest, DescriptorCarriesTheLoadingProtocolWords)
{
    EXPECT_EQ(descriptor().magic, 0x04121994u);
    EXPECT_EQ(descriptor().word1, 3u);
    EXPECT_EQ(descriptor().word2, 0x300u);
    EXPECT_NE(descriptor().shutdown, nullptr);
}

TEST_F(DescriptorTest, StartupHookAnswersFour)
{
    EXPECT_EQ(host.module().startupResult(), 4);
    ASSERT_NE(descriptor().startup, nullptr);
    // Calls the hook once more by hand: its answer must be the same as the startup result the
    // module library reports.
    EXPECT_EQ(descriptor().startup(), 4);
}

TEST_F(DescriptorTest, ServerListHoldsOneMeshEditToolNamedKrTavroMek)
{
    const HostServerList* list = descriptor().servers;
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->server.className, nullptr);
    ASSERT_NE(list->server.name, nullptr);
    EXPECT_STREQ(list->server.className, "MeshEditTool");
    EXPECT_STREQ(list->server.name, "KR_Tavro_Mek");
    EXPECT_NE(list->server.activate, nullptr);
    // Null words after the single entry mark the end of the list.
    for (HostReservedWord word : list->end)
        EXPECT_EQ(word, nullptr);
    // Compares addresses, not contents: the host must have picked this very entry in the module's
    // list.
    EXPECT_EQ(host.module().server(), &list->server);
}

}  // namespace
}  // namespace tavrotest
