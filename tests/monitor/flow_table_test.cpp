// SPDX-License-Identifier: Apache-2.0
#include "monitor/flow_table.h"

#include <gtest/gtest.h>

namespace kestrine {
namespace {

FlowInfo FlowOfId(uint32_t id) {
    FlowInfo flow;
    flow.id = id;
    flow.ipVersion = 4;
    flow.remote = {192, 0, 2, uint8_t(id)};
    flow.remotePort = uint16_t(id);
    return flow;
}

// Each id is asked about once, known or not; past its bound the table keeps
// the flows named most lately, and an id it let go may be asked about again.
TEST(FlowTable, AsksOnceAndKeepsTheFlowsNamedLately) {
    FlowTable flows;
    flows.Named(7, 1);
    flows.Named(7, 1);
    flows.Named(8, 1);
    EXPECT_EQ(flows.TakeUnasked(), (std::vector<uint32_t>{7, 8}));
    flows.Add(FlowOfId(7));
    flows.Named(8, 2);  // asked already, unknown to the service
    flows.Named(7, 2);
    EXPECT_TRUE(flows.TakeUnasked().empty());
    EXPECT_EQ(flows.RemoteOf(7), "192.0.2.7:7");
    EXPECT_EQ(flows.RemoteOf(8), "");
    EXPECT_EQ(flows.RemoteOf(0), "");

    // Fill the table; flow 7 is named in every cycle, the others once each.
    for (uint32_t id = 100; id < 100 + FlowTable::kLimit; ++id) {
        flows.Named(id, id);
        flows.Add(FlowOfId(id));
        flows.Named(7, id);
    }
    EXPECT_LE(flows.size(), FlowTable::kLimit);
    EXPECT_EQ(flows.RemoteOf(7), "192.0.2.7:7") << "named lately: kept";
    EXPECT_EQ(flows.RemoteOf(100), "") << "named least lately: let go";
    EXPECT_NE(flows.Find(99 + FlowTable::kLimit), nullptr);
    flows.Clear();
    EXPECT_EQ(flows.size(), 0u);
    flows.Named(7, 1);
    EXPECT_EQ(flows.TakeUnasked(), std::vector<uint32_t>{7}) << "asked again after a Clear";
}

}  // namespace
}  // namespace kestrine
