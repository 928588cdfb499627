// Early return of an error from a function that returns a Result or a Status.
#pragma once

#include <expected>
#include <utility>

// Evaluates `expr` (a Result<T> or Status); when it holds an error, returns that error.
#define REELHAUL_TRY(expr)                                      \
  do {                                                          \
    if (auto reelhaul_try_ = (expr); !reelhaul_try_) {          \
      return std::unexpected(std::move(reelhaul_try_).error()); \
    }                                                           \
  } while (false)
