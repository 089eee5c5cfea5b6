/*
 * Feed copies input into pending_ one slice at a time, each slice cut at the first line feed or at
 * the room left below max_; a line feed or a full buffer hands pending_ on and empties it.
 */
#include "platform/net/line_splitter.h"

#include <algorithm>

namespace tolvane::net {

void LineSplitter::Feed(std::string_view bytes, const std::function<void(std::string&&)>& line) {
    while (!bytes.empty()) {
        const std::size_t room = max_ - pending_.size();
        const std::string_view window = bytes.substr(0, room);
        const std::size_t lf = window.find('\n');
        const std::size_t take = lf == std::string_view::npos ? window.size() : lf + 1;
        pending_.append(bytes.data(), take);
        bytes.remove_prefix(take);
        if (lf != std::string_view::npos || pending_.size() == max_) {
            std::string done;
            done.swap(pending_);
            line(std::move(done));
        }
    }
}

}  // namespace tolvane::net
