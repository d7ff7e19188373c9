// Tables indexed by what they hold. Series, output files, targets, packages
// and report terms are each counted by their own scoped enumeration, ending
// in `kCount`, and each table of them is a `ById` that only that enumeration
// can index: a target's number cannot reach into the series tables, nor a
// series' into the targets. Where one kind must lead to another (a target's
// time-series file is an output; an output writes a series) a named function
// beside the tables does it, checked when the program is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

namespace cropzone {

// The number of ids of `Id`: the value of its last enumerator, `kCount`.
template <class Id>
inline constexpr std::size_t kIdCount = static_cast<std::size_t>(Id::kCount);

// The place of `id` in its tables.
template <class Id>
constexpr std::size_t indexOf(Id id) {
  static_assert(std::is_enum_v<Id>);
  return static_cast<std::size_t>(id);
}

// One `T` for each id of `Id`, in the order of the ids. An aggregate: it is
// written `ById<Id, T>{{ ... }}` like the std::array it holds, and walked in
// order with range-for; its element for one id is reached by that id only.
template <class Id, class T>
struct ById {
  std::array<T, kIdCount<Id>> items;

  constexpr T& operator[](Id id) { return items[indexOf(id)]; }
  constexpr const T& operator[](Id id) const { return items[indexOf(id)]; }

  static constexpr std::size_t size() { return kIdCount<Id>; }
  constexpr auto begin() { return items.begin(); }
  constexpr auto end() { return items.end(); }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.end(); }
};

// Every id of `Id` in order, for a loop that needs the id as well as the
// element: `for (const TargetId t : allIds<TargetId>())`.
template <class Id>
constexpr std::array<Id, kIdCount<Id>> allIds() {
  std::array<Id, kIdCount<Id>> ids{};
  for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<Id>(k);
  return ids;
}

}  // namespace cropzone
