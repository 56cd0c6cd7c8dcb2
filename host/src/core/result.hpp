// Failures as values: a result holds either a value or the error text shown to the page.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace dovetome {

struct failure {
  std::string message;
};

struct none {};

template <class T>
class result {
 public:
  result(T value) : m_state(std::move(value)) {}
  result(failure error) : m_state(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(m_state); }
  const T& value() const { return std::get<T>(m_state); }
  T& value() { return std::get<T>(m_state); }
  const std::string& error() const { return std::get<failure>(m_state).message; }

 private:
  std::variant<T, failure> m_state;
};

}  // namespace dovetome
