#include "agent/discovery_publisher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/recording_publisher.h"

namespace {

using testing_support::PublishedMessage;

agent::DiscoveryInputs Inputs(const std::string& host) {
  return {host, agent::RoleOf(host, "Linux"), "kelvane", "homeassistant", "1.0.10", "None"};
}

class DiscoveryPublisher : public ::testing::Test {
 protected:
  std::vector<std::string> Topics() const {
    std::vector<std::string> out;
    for (const auto& m : publisher_.published()) out.push_back(m.topic);
    return out;
  }
  static std::string Vm(const std::string& name) { return agent::VmSwitchTopic(Inputs("nas"), name); }
  PublishedMessage Cleared(const std::string& name) const { return {Vm(name), "", true}; }
  PublishedMessage Config(const std::string& name) const {
    return {Vm(name), agent::VmSwitchConfig(Inputs("nas"), name)->payload, true};
  }

  testing_support::RecordingPublisher publisher_;
  double now_ = 1000;  // the clock of the publishers made with Clock()
  agent::DiscoveryPublisher::Clock Clock() {
    return [this] { return now_; };
  }
};

TEST_F(DiscoveryPublisher, PublishesEveryConfigRetainedAndAgainWhenTheControllerComesOnline) {
  agent::DiscoveryPublisher discovery(Inputs("asus"), publisher_, Clock());
  EXPECT_EQ(discovery.Subscriptions(), (std::vector<std::string>{"homeassistant/status", "homeassistant/+/asus/+/config"}));
  discovery.PublishAll();
  auto first = publisher_.published();
  ASSERT_EQ(first.size(), agent::RoleConfigs(Inputs("asus")).size());
  for (const auto& m : first) EXPECT_TRUE(m.retain) << m.topic;

  struct Case {
    std::string topic, payload;
    bool understood;
    size_t published;  // messages published in answer
  };
  const std::vector<Case> cases{
      {"homeassistant/status", "online", true, first.size() + 1},
      {"homeassistant/status", "offline", true, 0},
      {"homeassistant/status", "Online", false, 0},  // not the controller's word
      {"homeassistant/status", R"({"cmd":"stats"})", false, 0},
      {"kelvane/systems/asus", "online", false, 0},  // a command, not ours
      // One of ours that this run does not offer (left from the machine's
      // time as the NAS): cleared.
      {"homeassistant/switch/asus/vm_web/config", "{}", true, 1},
      {"homeassistant/sensor/asus/cpu_temp/config", "{}", true, 0},  // offered: the broker hands back our own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic + " " + c.payload);
    publisher_.Clear();
    now_ += agent::kRepublishSeconds;
    EXPECT_EQ(discovery.HandleMessage(c.topic, c.payload), c.understood);
    EXPECT_EQ(publisher_.published().size(), c.published);
  }
  // The controller's birth brings "on" again, retained, behind the
  // configurations: on a broker cluster the retained one may be out of its reach.
  publisher_.Clear();
  now_ += agent::kRepublishSeconds;
  discovery.HandleMessage("homeassistant/status", "online");
  auto answer = publisher_.published();
  EXPECT_EQ(std::vector<PublishedMessage>(answer.begin(), answer.end() - 1), first);
  EXPECT_EQ(answer.back(), (PublishedMessage{"kelvane/systems/asus/stat", "on", true}));
}

// A writer of the status topic must not make the agent publish every
// configuration for each of its "online"s; the last one is still answered.
TEST_F(DiscoveryPublisher, OnlineRepublishesAtMostOncePerWindowAndTheLastOneLate) {
  agent::DiscoveryPublisher discovery(Inputs("asus"), publisher_, Clock());
  const size_t set = agent::RoleConfigs(Inputs("asus")).size() + 1;  // the configurations and "on"
  struct Step {
    double at;
    const char* what;  // an "online" or "offline" message, or "tick" (RepublishIfDue)
    size_t published;
  };
  const std::vector<Step> steps{
      {1000, "online", set},  // the first at once
      {1000, "online", 0},    {1004, "online", 0}, {1009.5, "online", 0},
      {1009.9, "tick", 0},    // not yet
      {1010, "tick", set},    // the window is over: the trailing republish, once
      {1010.5, "tick", 0},    {1015, "tick", 0},   // nothing left waiting
      {1015, "online", 0},    {1019.9, "tick", 0}, {1020, "tick", set},
      {1060, "offline", 0},   {1075, "tick", 0},   // "offline" asks for nothing
      {1080, "online", set},  // quiet long enough: at once again
      {500, "online", set},   // a clock set back does not hold the window shut
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.at) + " " + step.what);
    now_ = step.at;
    publisher_.Clear();
    if (std::string(step.what) == "tick") discovery.RepublishIfDue();
    else EXPECT_TRUE(discovery.HandleMessage("homeassistant/status", step.what));
    EXPECT_EQ(publisher_.published().size(), step.published);
  }
}

TEST_F(DiscoveryPublisher, FollowsTheVmReportAddingNewSwitchesAndClearingVanishedOnes) {
  agent::DiscoveryPublisher discovery(Inputs("nas"), publisher_);
  discovery.UpdateVms({"web", "backup vm"});
  EXPECT_EQ(publisher_.published(), (std::vector<PublishedMessage>{Config("web"), Config("backup vm")}));

  publisher_.Clear();
  discovery.UpdateVms({"web", "backup vm"});
  EXPECT_TRUE(publisher_.published().empty()) << "known VMs are not announced on every report";

  discovery.UpdateVms({"web", "mail", "bad+name"});
  EXPECT_EQ(publisher_.published(), (std::vector<PublishedMessage>{Config("mail"), Cleared("backup vm")}));

  // A reconnection or the controller's restart brings the role's and the VMs' configs.
  publisher_.Clear();
  discovery.PublishAll();
  auto topics = Topics();
  ASSERT_GE(topics.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(topics.end() - 2, topics.end()), (std::vector<std::string>{Vm("mail"), Vm("web")}));

  publisher_.Clear();
  discovery.UpdateVms({});
  EXPECT_EQ(publisher_.published(), (std::vector<PublishedMessage>{Cleared("mail"), Cleared("web")}));
}

TEST_F(DiscoveryPublisher, ClearsSwitchesLeftOnTheBrokerByAnEarlierRun) {
  agent::DiscoveryPublisher discovery(Inputs("nas"), publisher_);
  EXPECT_EQ(discovery.Subscriptions(), (std::vector<std::string>{"homeassistant/status", "homeassistant/+/nas/+/config"}));
  // The broker hands back what an earlier run left retained.
  EXPECT_TRUE(discovery.HandleMessage(Vm("old"), Config("old").payload));
  EXPECT_TRUE(discovery.HandleMessage(Vm("web"), Config("web").payload));
  // Not a VM switch and not offered by this run: cleared at once.
  for (const std::string topic : {"homeassistant/switch/nas/other/config", "homeassistant/switch/nas/vm_/config",
                                  "homeassistant/sensor/nas/vm_x/config"}) {
    SCOPED_TRACE(topic);
    publisher_.Clear();
    EXPECT_TRUE(discovery.HandleMessage(topic, R"({"name":""})"));
    EXPECT_EQ(publisher_.published(), (std::vector<PublishedMessage>{{topic, "", true}}));
  }
  // A level no configuration of ours has: ignored, not passed on.
  publisher_.Clear();
  EXPECT_FALSE(discovery.HandleMessage("homeassistant/switch/nas//config", R"({"cmd":"command","cmd_line":"id"})"));
  EXPECT_FALSE(discovery.HandleMessage("homeassistant/switch/nas/a+b/config", "{}"));
  EXPECT_TRUE(discovery.HandleMessage("homeassistant/switch/nas/other/config", ""));  // our removal coming back
  EXPECT_TRUE(publisher_.published().empty());

  discovery.UpdateVms({"web"});
  EXPECT_EQ(publisher_.published(), (std::vector<PublishedMessage>{Config("web"), Cleared("old")}))
      << "a switch read back is announced again by this run, a vanished one cleared";

  // A switch cleared on the broker while its VM still exists comes back.
  publisher_.Clear();
  EXPECT_TRUE(discovery.HandleMessage(Vm("web"), ""));
  discovery.UpdateVms({"web"});
  EXPECT_EQ(publisher_.published(), (std::vector<PublishedMessage>{Config("web")}));
}

// A machine whose report carries other figures than before (a changed
// RELAYMON_FIGURES) clears the entities of those it no longer reports when
// the broker hands them back after the start, and keeps the others.
TEST_F(DiscoveryPublisher, ClearsTheFiguresAnEarlierRunReportedAndThisOneDoesNot) {
  agent::DiscoveryInputs in = Inputs("kitchen");
  in.figures = std::vector<std::string>{"MEM_UTIL", "DISK_UTIL", "DISK_UTIL /srv"};
  std::vector<std::string> notes;
  agent::DiscoveryPublisher discovery(in, publisher_, Clock(), [&notes](const std::string& line) { notes.push_back(line); });
  discovery.PublishAll();
  std::vector<std::string> offered = Topics();
  EXPECT_NE(std::find(offered.begin(), offered.end(), "homeassistant/sensor/kitchen/disk_util__2fsrv/config"),
            offered.end());
  publisher_.Clear();
  for (const auto& topic : offered) EXPECT_TRUE(discovery.HandleMessage(topic, "{}"));
  EXPECT_TRUE(publisher_.published().empty()) << "what this run offers stays";

  const std::vector<std::string> left{"homeassistant/sensor/kitchen/cpu_temp/config",
                                      "homeassistant/binary_sensor/kitchen/battery_charging/config",
                                      "homeassistant/sensor/kitchen/disk_util__2fhome/config"};
  for (const auto& topic : left) EXPECT_TRUE(discovery.HandleMessage(topic, R"({"name":"x"})"));
  std::vector<PublishedMessage> cleared;
  for (const auto& topic : left) cleared.push_back({topic, "", true});
  EXPECT_EQ(publisher_.published(), cleared);
  EXPECT_EQ(notes.size(), left.size());
  EXPECT_EQ(notes[0], "Removed the discovery configuration homeassistant/sensor/kitchen/cpu_temp/config (no longer offered)");
}

}  // namespace
