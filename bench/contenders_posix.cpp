// Off Windows: our store, one commit per command and one per write.
#include "contenders.h"

namespace bench {

std::vector<Contender> Contenders() {
  return {{"ours", nullptr, true}, {"ours-per-write", nullptr, false}};
}

}  // namespace bench
