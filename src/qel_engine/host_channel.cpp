#include "qel_engine/host_channel.h"

namespace qel_engine::host_channel {

std::pair<std::shared_ptr<HostLink>, std::shared_ptr<HostCallCounter>> new_host_link() {
  return {std::make_shared<HostLink>(), std::make_shared<HostCallCounter>()};
}

}  // namespace qel_engine::host_channel
