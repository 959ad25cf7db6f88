/*
 * Finds the runtime's latest release through the code host's REST API and marks a snapshot whose
 * version is older. check_latest_runtime_release reads one cached answer under Guarded, fetches
 * only when that answer is missing or stale, stores it with its time, and then compares versions
 * piece by piece. The endpoint and the clock are shared process-wide, behind a mutex and an
 * atomic, so the testing setters can replace them and reset_release_check_for_testing restores all
 * three.
 */
#include "dashboard/release_check.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "common/guarded.hpp"
#include "common/text.hpp"
#include "host/https.hpp"

#ifndef STUDIO_RELEASE_API_BASE
#error "STUDIO_RELEASE_API_BASE must name the code host's REST address (src/CMakeLists.txt)"
#endif

namespace studio::dashboard {

namespace {

constexpr std::string_view kLatestReleasePath = "/repos/tessoran/tessoran/releases/latest";
constexpr std::chrono::milliseconds kReleaseRequestTimeout{4000};
// An entry is fresh while its age in whole seconds is at most this.
constexpr std::chrono::seconds kFreshFor{1799};

// value is empty when the release reply named no version; that answer is cached too, so it is not
// fetched again while fresh.
struct CacheEntry {
  std::optional<std::string> value;
  std::chrono::system_clock::time_point fetched_at;
};

using Cache = Guarded<std::optional<CacheEntry>>;

Cache& cache() {
  // Never destroyed: checks may still run on pool threads while the process ends.
  static Cache* store = new Cache("failed to lock latest release cache");
  return *store;
}

struct Endpoint {
  std::string api_base = STUDIO_RELEASE_API_BASE;
  std::optional<std::filesystem::path> ca_file;
};

// Never destroyed either, so a check running late can still lock it.
std::mutex& endpoint_mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

Endpoint& endpoint() {
  static Endpoint* current = new Endpoint;
  return *current;
}

// Copies the base and the CA file together under the lock, so one request never mixes two
// settings.
Endpoint current_endpoint() {
  std::lock_guard lock(endpoint_mutex());
  return endpoint();
}

std::chrono::system_clock::time_point real_clock() {
  return std::chrono::system_clock::now();
}

std::atomic<WallClock> wall_clock{real_clock};

// An entry stamped after now (the clock went back) counts as stale. Age is truncated, so 1799.9 s
// is still fresh and 1800 s is not.
bool is_fresh(const CacheEntry& entry, std::chrono::system_clock::time_point now) {
  if (entry.fetched_at > now) {
    return false;
  }
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.fetched_at);
  return age <= kFreshFor;
}

// Removes every leading v or V, so "vV2.1" becomes "2.1".
std::string_view strip_leading_v(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) {
    text.remove_prefix(1);
  }
  return text;
}

// The release text, or nothing when the code host cannot tell it now (the check then changes
// nothing and caches nothing).
std::optional<std::optional<std::string>> fetch_release_text() {
  Endpoint where = current_endpoint();
  host::HttpsRequest request;
  request.url = where.api_base + std::string(kLatestReleasePath);
  request.headers = {{"User-Agent", "tessoran-studio"}, {"Accept", "application/vnd.github+json"}};
  request.timeout = kReleaseRequestTimeout;
  request.ca_file = where.ca_file;
  auto response = host::https_get(request);
  // Transport failures, 4xx and 5xx statuses and unreadable bodies all give nothing; other
  // statuses go on to the body.
  if (!response || (response->status >= 400 && response->status <= 599)) {
    return std::nullopt;
  }
  auto text = read_release_text(response->body);
  if (!text) {
    return std::nullopt;
  }
  return std::move(*text);
}

}  // namespace

std::string latest_release_url() {
  return current_endpoint().api_base + std::string(kLatestReleasePath);
}

Result<std::optional<std::string>> read_release_text(std::string_view body) {
  auto reply = records::read_release_reply(body);
  if (!reply) {
    return fail(std::move(reply.error()));
  }
  // tag_name wins whenever it is present, even when name is also set.
  const std::optional<std::string>& chosen = reply->tag_name ? reply->tag_name : reply->name;
  if (!chosen) {
    return std::optional<std::string>();
  }
  // The text is trimmed again after stripping, so " v 1.2" gives "1.2".
  std::string_view text = trim_white_space(strip_leading_v(trim_white_space(*chosen)));
  if (text.empty()) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(text);
}

std::vector<std::uint64_t> parse_version_text(std::string_view text) {
  return collect_version_pieces(trim_white_space(strip_leading_v(trim_white_space(text))));
}

// Missing pieces count as 0: "1.2" against "1.2.1" compares 0 with 1 at the third piece and is
// older, while "2.0" against "2" is equal and gives false.
bool is_newer_release(std::string_view current, std::string_view latest) {
  auto mine = parse_version_text(current);
  auto theirs = parse_version_text(latest);
  if (mine.empty() || theirs.empty()) {
    return false;
  }
  std::size_t length = std::max(mine.size(), theirs.size());
  for (std::size_t i = 0; i < length; ++i) {
    std::uint64_t a = i < mine.size() ? mine[i] : 0;
    std::uint64_t b = i < theirs.size() ? theirs[i] : 0;
    if (a != b) {
      return a < b;
    }
  }
  return false;
}

void check_latest_runtime_release(DashboardSnapshot& snapshot) {
  std::string current(trim_white_space(snapshot.runtime_version));
  if (current.empty() || current == "N/A") {
    return;
  }
  // The holder only reads the cache; the request below runs after `with` has returned, so no lock
  // is held during the 4 s request.
  auto cached = cache().with([](std::optional<CacheEntry>& entry) {
    std::optional<std::optional<std::string>> fresh;
    if (entry && is_fresh(*entry, wall_clock.load()())) {
      fresh = entry->value;
    }
    return fresh;
  });
  // When the cache gives no answer the check leaves the snapshot unchanged.
  if (!cached) {
    return;
  }
  std::optional<std::string> release;
  if (*cached) {
    release = std::move(**cached);
  } else {
    auto fetched = fetch_release_text();
    if (!fetched) {
      return;
    }
    // The entry is stamped with the time of storing, not of sending the request.
    auto stored = cache().with([&](std::optional<CacheEntry>& entry) {
      entry = CacheEntry{*fetched, wall_clock.load()()};
    });
    if (!stored) {
      return;
    }
    release = std::move(*fetched);
  }
  if (!release) {
    return;
  }
  // The latest version is set even when it is not newer; update_available is only false then.
  snapshot.update_available = is_newer_release(current, *release);
  snapshot.latest_runtime_version = std::move(*release);
}

void set_release_api_base_for_testing(std::string base) {
  std::lock_guard lock(endpoint_mutex());
  endpoint().api_base = std::move(base);
}

void set_release_ca_file_for_testing(std::filesystem::path ca_file) {
  std::lock_guard lock(endpoint_mutex());
  endpoint().ca_file = std::move(ca_file);
}

void set_release_clock_for_testing(WallClock clock) {
  wall_clock.store(clock);
}

// Runs a holder that throws inside the cache's `with` and swallows that runtime_error; what the
// cache does afterwards is up to Guarded.
void break_release_cache_for_testing() {
  try {
    (void)cache().with(
        [](std::optional<CacheEntry>&) -> int { throw std::runtime_error("a holder failed"); });
  } catch (const std::runtime_error&) {
  }
}

// Restores the cache, the real clock and the compiled-in endpoint with no CA file.
void reset_release_check_for_testing() {
  cache().reset_for_testing();
  wall_clock.store(real_clock);
  std::lock_guard lock(endpoint_mutex());
  endpoint() = Endpoint{};
}

}  // namespace studio::dashboard
