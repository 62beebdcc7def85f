#pragma once
// The ordered list of server entries that GameMain holds, addressed by position from 0. The list
// holds its entries by reference: GetIP hands out the stored entry, so a change through it
// changes the list. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "schema/pb_game.pb.h"

class IPConfig {
 public:
  // One server entry.
  class IPDetail {
   public:
    IPDetail(std::string name, std::string ip, std::int32_t portMin, std::int32_t portMax,
             std::string hotupgrade, std::string hotupgradeCDN, bool isUseHotUpgrade);

    std::string name;
    std::string ip;
    std::int32_t portMin = 0;
    std::int32_t portMax = 0;
    std::string hotupgrade;
    std::string hotupgradeCDN;
    bool isUseHotUpgrade = false;

    // Empty when portMin..portMax is a range of ports to draw from (1 <= portMin <= portMax
    // <= 65535); otherwise the error to report instead of connecting.
    std::string PortRangeError() const;
  };

  std::vector<std::shared_ptr<IPDetail>> detailList;

  int Count() const { return static_cast<int>(detailList.size()); }
  void Clear() { detailList.clear(); }
  // Add for each row, in order, with its Name, Ip, PortMin, PortMax, HotUpgrade, HotUpgradeCDN
  // and IsUseHotUpgrade.
  void AddList(const std::vector<pb_game::CfgServerList>& list);
  void Add(std::string name, std::string ip, std::int32_t portMin, std::int32_t portMax,
           std::string hotupgrade, std::string hotupgradeCDN, bool isUseHotUpgrade);
  // The entry at idx; outside 0..Count()-1 throws std::out_of_range.
  IPDetail& GetIP(int idx);
  // The first entry whose name equals ipName exactly, or null.
  IPDetail* GetIP(std::string_view ipName);
  // "name (ip:portMin)" for each entry, in order.
  std::vector<std::string> GetDescription_AllIp() const;
};
