#include "host/IPConfig.h"

#include <stdexcept>

IPConfig::IPDetail::IPDetail(std::string name, std::string ip, std::int32_t portMin,
                             std::int32_t portMax, std::string hotupgrade,
                             std::string hotupgradeCDN, bool isUseHotUpgrade)
    : name(std::move(name)), ip(std::move(ip)), portMin(portMin), portMax(portMax),
      hotupgrade(std::move(hotupgrade)), hotupgradeCDN(std::move(hotupgradeCDN)),
      isUseHotUpgrade(isUseHotUpgrade) {}

std::string IPConfig::IPDetail::PortRangeError() const {
  if (portMin >= 1 && portMax <= 65535 && portMin <= portMax) return {};
  return "Server entry \"" + name + "\" (" + ip + ") has an invalid port range " +
         std::to_string(portMin) + ".." + std::to_string(portMax) +
         ": ports must lie within 1..65535 with portMin not above portMax";
}

void IPConfig::AddList(const std::vector<pb_game::CfgServerList>& list) {
  for (const pb_game::CfgServerList& row : list)
    Add(row.name(), row.ip(), row.portmin(), row.portmax(), row.hotupgrade(), row.hotupgradecdn(),
        row.isusehotupgrade());
}

void IPConfig::Add(std::string name, std::string ip, std::int32_t portMin, std::int32_t portMax,
                   std::string hotupgrade, std::string hotupgradeCDN, bool isUseHotUpgrade) {
  detailList.push_back(std::make_shared<IPDetail>(std::move(name), std::move(ip), portMin, portMax,
                                                  std::move(hotupgrade), std::move(hotupgradeCDN),
                                                  isUseHotUpgrade));
}

IPConfig::IPDetail& IPConfig::GetIP(int idx) {
  if (idx < 0 || idx >= Count())
    throw std::out_of_range("IPConfig: no server entry at index " + std::to_string(idx) +
                            " (count " + std::to_string(Count()) + ")");
  return *detailList[static_cast<size_t>(idx)];
}

IPConfig::IPDetail* IPConfig::GetIP(std::string_view ipName) {
  for (const auto& detail : detailList)
    if (detail->name == ipName) return detail.get();
  return nullptr;
}

std::vector<std::string> IPConfig::GetDescription_AllIp() const {
  std::vector<std::string> descriptions;
  descriptions.reserve(detailList.size());
  for (const auto& detail : detailList)
    descriptions.push_back(detail->name + " (" + detail->ip + ":" +
                           std::to_string(detail->portMin) + ")");
  return descriptions;
}
