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
// `N` is given for ids that are counted by their table's rows rather than by
// an enumerator (see `byId`).
template <class Id, class T, std::size_t N = kIdCount<Id>>
struct ById {
  std::array<T, N> items;

  constexpr T& operator[](Id id) { return items[indexOf(id)]; }
  constexpr const T& operator[](Id id) const { return items[indexOf(id)]; }

  static constexpr std::size_t size() { return N; }
  constexpr auto begin() { return items.begin(); }
  constexpr auto end() { return items.end(); }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.end(); }
};

// A table of the rows `rows`, as many ids as rows: for ids named by a
// property of their row (a report term by its column) rather than by an
// enumerator, so that a new one is a row and nothing else.
template <class Id, class T, std::size_t N>
constexpr ById<Id, T, N> byId(const T (&rows)[N]) {
  ById<Id, T, N> table{};
  for (std::size_t k = 0; k < N; ++k) table.items[k] = rows[k];
  return table;
}

// Every id of `Id` in order, for a loop that needs the id as well as the
// element: `for (const TargetId t : allIds<TargetId>())`.
template <class Id, std::size_t N = kIdCount<Id>>
constexpr std::array<Id, N> allIds() {
  std::array<Id, N> ids{};
  for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<Id>(k);
  return ids;
}

}  // namespace cropzone
