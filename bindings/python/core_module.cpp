// The Python front end of the host core: a live block as a Python object. This file converts
// values between Python/numpy and port samples and maps the core's failures to Python
// exceptions; everything else is the core's.
//
// The extension trusts no caller, the package's own wrapper included: every argument is
// checked here and refused with TypeError, ValueError or OverflowError and a message of our
// own, an object that was never opened is refused, and no call reads memory it did not check.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch_block.h"
#include "block_metadata.h"
#include "engineering.h"
#include "live_block.h"
#include "simstruct.h"
#include "value_changes.h"

namespace py = pybind11;

namespace {

using sfb::runtime::BatchBlock;
using sfb::runtime::EngineeringBlock;
using sfb::runtime::Failure;
using sfb::runtime::GivenParameter;
using sfb::runtime::LiveBlock;
using sfb::runtime::SampleType;

// Raised for an error status a block left; the message is the block's. Created once at
// import and kept for the life of the process.
PyObject* gBlockError = nullptr;
// Warned for a value that changed on its way into a block; created once at import as well.
PyObject* gValueChangedWarning = nullptr;

// The numpy types a value is recognised by, looked up once at import.
struct Numpy {
  py::object module, ndarray, maskedArray, generic, floating, integer, boolean, longDouble, errstate;
};
Numpy& numpy() {
  static Numpy* np = [] {
    auto* n = new Numpy;  // kept for the life of the process, like the module itself
    n->module = py::module_::import("numpy");
    n->ndarray = n->module.attr("ndarray");
    n->maskedArray = py::module_::import("numpy.ma").attr("MaskedArray");
    n->generic = n->module.attr("generic");
    n->floating = n->module.attr("floating");
    n->integer = n->module.attr("integer");
    n->boolean = n->module.attr("bool_");
    n->longDouble = n->module.attr("longdouble");
    return n;
  }();
  return *np;
}

// The host core keeps the memory of a call into a module in one place per process: calls
// into any block are made one at a time. A run lets go of the interpreter lock while its
// block steps, so every call takes this lock as well; it is never held while waiting for the
// interpreter lock, so the two cannot deadlock.
std::mutex& coreLock() {
  static auto* lock = new std::mutex;  // never destroyed: a thread may still hold it at exit
  return *lock;
}

// A Python str of text that may hold any bytes (a block's status text, a file name given
// as bytes): bytes that are not UTF-8 are shown as \xNN escapes.
py::str text(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "backslashreplace");
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

// Texts (warnings, names) as a list of Python strings.
py::list textList(const std::vector<std::string>& lines) {
  py::list list;
  for (const auto& line : lines) list.append(text(line));
  return list;
}

[[noreturn]] void raiseWith(PyObject* type, const std::string& message) {
  PyErr_SetObject(type, text(message).ptr());
  throw py::error_already_set();
}
[[noreturn]] void typeError(const std::string& message) { raiseWith(PyExc_TypeError, message); }
[[noreturn]] void valueError(const std::string& message) { raiseWith(PyExc_ValueError, message); }
[[noreturn]] void overflowError(const std::string& message) { raiseWith(PyExc_OverflowError, message); }

// A BlockError carries the block's step that failed (counted from the block's opening, as in
// its message) when the failure was at a step, else None.
[[noreturn]] void raise(const Failure& f, std::optional<unsigned long long> step = std::nullopt) {
  if (f.status() != sfb::runtime::kExitBlockError) valueError(f.what());
  py::object error = py::reinterpret_borrow<py::object>(gBlockError)(text(f.what()));
  error.attr("step") = step ? py::object(py::int_(*step)) : py::object(py::none());
  PyErr_SetObject(gBlockError, error.ptr());
  throw py::error_already_set();
}

// Makes a call of the host core while holding the core; a failure it reports is raised as
// the Python exception it maps to.
template <class Call>
void inCore(Call&& call) {
  const std::lock_guard<std::mutex> hold(coreLock());
  try {
    call();
  } catch (const Failure& f) {
    raise(f);
  }
}

std::string typeName(const py::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

bool isInstance(const py::handle& value, const py::object& type) {
  const int is = PyObject_IsInstance(value.ptr(), type.ptr());
  if (is < 0) throw py::error_already_set();
  return is == 1;
}

// A shape as numpy writes it: (), (5,), (2, 3).
std::string shapeText(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d > 0) s += ", ";
    s += std::to_string(a.shape(d));
  }
  return s + (a.ndim() == 1 ? ",)" : ")");
}

const char* numpyName(int typeId) {
  switch (typeId) {
    case SS_DOUBLE: return "float64";
    case SS_SINGLE: return "float32";
    case SS_INT8: return "int8";
    case SS_UINT8: return "uint8";
    case SS_INT16: return "int16";
    case SS_UINT16: return "uint16";
    case SS_INT32: return "int32";
    case SS_UINT32: return "uint32";
    case SS_BOOLEAN: return "bool";
    default: return "";
  }
}

// The port's type in native byte order. Made once per type: a dtype made from its name parses
// the name.
py::dtype dtypeOf(const SampleType& type) {
  static py::dtype* made[SS_BOOLEAN + 1] = {};  // kept for the life of the process, like the module
  if (type.id < 0 || type.id > SS_BOOLEAN) return py::dtype(numpyName(type.id));
  py::dtype*& dtype = made[type.id];
  if (dtype == nullptr) dtype = new py::dtype(numpyName(type.id));
  return *dtype;
}

bool isReal(const SampleType& type) { return type.id == SS_SINGLE || type.id == SS_DOUBLE; }

// The name a port goes by in a call: its name in the block metadata, else in1, in2, ...
std::string portName(const std::vector<sfb::runtime::Port>& ports, std::size_t k) {
  return ports[k].name.empty() ? "in" + std::to_string(k + 1) : ports[k].name;
}

std::string portLabel(const std::string& kind, std::size_t k, const std::string& name) {
  return kind + std::to_string(k + 1) + (name.empty() ? "" : " (" + name + ")");
}

// --- Names -----------------------------------------------------------------------------

// A module name or folder as the bytes the file system takes: a str, bytes or a path
// object. A NUL would cut the name short on its way to the file system, so it is refused.
std::string fileName(const py::handle& value, const std::string& what) {
  if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr()) && !PyObject_HasAttrString(value.ptr(), "__fspath__")) {
    typeError(what + ": expected a str, bytes or path, got " + typeName(value));
  }
  const py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(value.ptr()));
  if (!path) throw py::error_already_set();
  py::object bytes = path;
  if (PyUnicode_Check(path.ptr())) {
    bytes = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
    if (!bytes) {
      PyErr_Clear();
      valueError(what + ": " + py::repr(path).cast<std::string>() + " cannot be encoded as a file name");
    }
  }
  const char* data = PyBytes_AS_STRING(bytes.ptr());
  const auto size = std::max<Py_ssize_t>(PyBytes_GET_SIZE(bytes.ptr()), 0);
  std::string name(data, data + size);
  if (name.find('\0') != std::string::npos) {
    valueError(what + " " + sfb::runtime::inQuotes(name) + ": a name cannot hold a NUL character");
  }
  return name;
}

// --- Numbers ---------------------------------------------------------------------------

// A double or long double rounded once to single, to nearest. Past the largest single by
// half a unit in the last place or more it becomes an infinity, as a cast in the binary
// formats would; the comparison keeps the conversion itself within single's range.
template <class Real>
float roundToSingle(Real v) {
  constexpr Real kLargest = std::numeric_limits<float>::max();
  constexpr Real kRoundsToInfinity = static_cast<Real>(0x1.ffffffp+127);
  if (std::isfinite(v) && std::fabs(v) > kLargest) {
    const float magnitude = std::fabs(v) >= kRoundsToInfinity ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
    return std::signbit(v) ? -magnitude : magnitude;
  }
  return static_cast<float>(v);
}

// A Python integer (exact, any size) as a real sample of the port's type, rounded once.
void integerToReal(PyObject* integer, const SampleType& type, const std::string& label, void* out) {
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(integer, &overflow);
  if (small == -1 && PyErr_Occurred()) throw py::error_already_set();
  constexpr long long kExact = 1LL << 53;  // every integer up to here is a double
  if (overflow == 0 && small >= -kExact && small <= kExact) {
    const double d = static_cast<double>(small);
    if (type.id == SS_SINGLE) {
      const float f = roundToSingle(d);
      std::memcpy(out, &f, sizeof f);
    } else {
      std::memcpy(out, &d, sizeof d);
    }
    return;
  }
  const double d = PyLong_AsDouble(integer);  // rounded once to double
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    const auto bits = py::reinterpret_borrow<py::object>(integer).attr("bit_length")().cast<long long>();
    overflowError(label + ": expected a real number, got an integer of " + std::to_string(bits) +
                  " bits, beyond the range of a double");
  }
  if (type.id == SS_DOUBLE) {
    std::memcpy(out, &d, sizeof d);
    return;
  }
  // Rounded once from the integer's decimal digits to single, never through a double. The
  // integer is below 2^1024, so its digits are few.
  const std::string digits = py::str(integer).cast<std::string>();
  const std::optional<float> f = sfb::runtime::parseSingle(digits);
  if (!f) valueError(label + ": expected a real number, got " + digits);
  std::memcpy(out, &*f, sizeof *f);
}

// A Python integer (exact, any size) checked against an integer port's range.
void integerToInteger(PyObject* integer, const SampleType& type, const std::string& label, void* out) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(integer, &overflow);
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || v < type.min || v > type.max) {
    std::string got;
    if (overflow == 0) {
      got = std::to_string(v);
    } else {
      const auto bits = py::reinterpret_borrow<py::object>(integer).attr("bit_length")().cast<long long>();
      got = std::string(overflow < 0 ? "a negative" : "an") + " integer of " + std::to_string(bits) + " bits";
    }
    valueError(label + ": expected " + sfb::runtime::expectation(type) + ", got " + got);
  }
  sfb::runtime::storeInteger(type, v, out);
}

// One value of a step row for an input port, checked into the port's sample (an 8-byte
// slot). Python numbers take a direct path; numpy scalars and arrays of shape () are taken
// as the number they hold. Real ports take real numbers and integers, rounded once to the
// port's type; integer and boolean ports take integers and booleans in the port's range.
std::uint64_t scalarSample(py::handle value, const sfb::runtime::Port& port, std::size_t k) {
  const SampleType& type = *port.type;
  const auto label = [&] { return portLabel("in", k, port.name); };
  std::uint64_t slot = 0;
  PyObject* object = value.ptr();
  // Python's own numbers first: the common case of a loop stepping a block.
  if (PyFloat_CheckExact(object)) {
    if (!isReal(type)) typeError(label() + ": expected an integer for a " + type.name + " port, got a real number");
    const double real = PyFloat_AS_DOUBLE(object);
    if (type.id == SS_SINGLE) {
      const float single = roundToSingle(real);
      std::memcpy(&slot, &single, sizeof single);
    } else {
      std::memcpy(&slot, &real, sizeof real);
    }
    return slot;
  }
  if (PyLong_CheckExact(object)) {
    if (isReal(type)) {
      integerToReal(object, type, label(), &slot);
    } else {
      integerToInteger(object, type, label(), &slot);
    }
    return slot;
  }
  if (PyBool_Check(object) && !isReal(type)) {
    sfb::runtime::storeInteger(type, object == Py_True ? 1 : 0, &slot);
    return slot;
  }
  const Numpy& np = numpy();
  py::object held;  // the number an array of shape () holds
  if (isInstance(value, np.ndarray)) {
    const auto array = py::reinterpret_borrow<py::array>(value);
    if (array.ndim() != 0) {
      typeError(label() + ": expected one number, got an array of shape " + shapeText(array));
    }
    held = value.attr("__getitem__")(py::tuple());
    if (isInstance(held, np.ndarray)) typeError(label() + ": expected one number, got an array holding an array");
    value = held;
    object = value.ptr();
  }
  const bool boolean = PyBool_Check(object) || isInstance(value, np.boolean);
  const bool integer = !boolean && (PyLong_Check(object) || isInstance(value, np.integer));
  const bool real = PyFloat_Check(object) || isInstance(value, np.floating);
  if (isReal(type)) {
    if (integer) {
      const auto exact = py::reinterpret_steal<py::object>(PyNumber_Index(object));
      if (!exact) throw py::error_already_set();
      integerToReal(exact.ptr(), type, label(), &slot);
      return slot;
    }
    if (!real) typeError(label() + ": expected a real number, got " + typeName(value));
    if (isInstance(value, np.longDouble) && !PyFloat_Check(object)) {
      // Wider than a double: read whole, so that a single is rounded once from it.
      const py::array holder = py::array::ensure(value);
      if (!holder || holder.itemsize() != static_cast<py::ssize_t>(sizeof(long double))) {
        PyErr_Clear();
        typeError(label() + ": expected a real number, got " + typeName(value));
      }
      long double wide;
      std::memcpy(&wide, holder.data(), sizeof wide);
      if (type.id == SS_SINGLE) {
        const float single = roundToSingle(wide);
        std::memcpy(&slot, &single, sizeof single);
        return slot;
      }
    }
    const double d = PyFloat_AsDouble(object);  // exact for float16, float32 and float64
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (type.id == SS_SINGLE) {
      const float single = roundToSingle(d);
      std::memcpy(&slot, &single, sizeof single);
    } else {
      std::memcpy(&slot, &d, sizeof d);
    }
    return slot;
  }
  if (real) typeError(label() + ": expected an integer for a " + std::string(type.name) + " port, got a real number");
  if (boolean) {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) throw py::error_already_set();
    sfb::runtime::storeInteger(type, truth, &slot);
    return slot;
  }
  if (!integer) {
    typeError(label() + ": expected an integer for a " + std::string(type.name) + " port, got " + typeName(value));
  }
  const auto exact = py::reinterpret_steal<py::object>(PyNumber_Index(object));
  if (!exact) throw py::error_already_set();
  integerToInteger(exact.ptr(), type, label(), &slot);
  return slot;
}

// A dialog value as the text the engineering layer reads: an integer exactly (so that one
// beyond the range of double is told as such), a real number as its shortest round-trip
// text, a str as written (the way to give "1e400"). Booleans and other types are refused.
std::string dialogText(const py::handle& value, const std::string& label) {
  PyObject* object = value.ptr();
  const Numpy& np = numpy();
  if (PyBool_Check(object) || isInstance(value, np.boolean)) typeError(label + ": expected a real number, got a boolean");
  if (PyUnicode_Check(object)) return py::reinterpret_borrow<py::str>(value).cast<std::string>();
  if (PyLong_Check(object) || isInstance(value, np.integer)) {
    const auto exact = py::reinterpret_steal<py::object>(PyNumber_Index(object));
    if (!exact) throw py::error_already_set();
    return py::str(exact).cast<std::string>();
  }
  if (!PyFloat_Check(object) && !isInstance(value, np.floating)) {
    typeError(label + ": expected a real number, got " + typeName(value));
  }
  const double d = PyFloat_AsDouble(object);  // exact for float16, float32 and float64
  if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return py::repr(py::float_(d)).cast<std::string>();
}

// Parameters as a list or tuple: each a value (by position) or a (name, value) pair. READ
// takes a parameter's value, the label its messages carry and the parameter to fill in.
template <class Given, class Read>
std::vector<Given> parameterList(const py::handle& values, const std::string& module, Read read) {
  if (!PyList_Check(values.ptr()) && !PyTuple_Check(values.ptr())) {
    typeError(module + ": expected the parameter values as a list or tuple, got " + typeName(values));
  }
  const auto sequence = py::reinterpret_borrow<py::sequence>(values);
  std::vector<Given> given;
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    py::object item = sequence[i];
    Given g;
    if (PyTuple_Check(item.ptr())) {
      const auto pair = py::reinterpret_borrow<py::tuple>(item);
      if (pair.size() != 2 || !PyUnicode_Check(pair[0].ptr())) {
        typeError(module + ": parameter " + std::to_string(i + 1) + ": expected a value or a (name, value) pair");
      }
      g.name = pair[0].cast<std::string>();
      item = pair[1];
    }
    read(item, module + ": parameter " + (g.name.empty() ? "P" + std::to_string(i + 1) : g.name), g);
    given.push_back(std::move(g));
  }
  return given;
}

// A block's parameters: each one dialog text.
std::vector<GivenParameter> givenParameters(const py::handle& values, const std::string& module) {
  return parameterList<GivenParameter>(values, module, [](const py::handle& item, const std::string& label, GivenParameter& g) {
    g.text = dialogText(item, label);
  });
}

bool flag(const py::handle& value, const std::string& what) {
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
  if (isInstance(value, numpy().boolean)) return PyObject_IsTrue(value.ptr()) == 1;
  typeError(what + ": expected True or False, got " + typeName(value));
}

// A count of steps (or of a batch's instances): a whole number (not a boolean), zero or more.
std::size_t stepCount(const py::handle& value, const std::string& module, const std::string& what = "steps") {
  PyObject* object = value.ptr();
  if (PyBool_Check(object) || isInstance(value, numpy().boolean) ||
      !(PyLong_Check(object) || isInstance(value, numpy().integer))) {
    typeError(module + ": " + what + ": expected a whole number of " + what + ", got " + typeName(value));
  }
  const auto exact = py::reinterpret_steal<py::object>(PyNumber_Index(object));
  if (!exact) throw py::error_already_set();
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(exact.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow < 0 || (overflow == 0 && n < 0)) {
    valueError(module + ": " + what + ": expected zero or more " + what + ", got " + py::str(exact).cast<std::string>());
  }
  if (overflow > 0 || static_cast<unsigned long long>(n) > static_cast<unsigned long long>(PY_SSIZE_T_MAX)) {
    overflowError(module + ": " + what + ": expected at most " + std::to_string(PY_SSIZE_T_MAX) + " " + what);
  }
  return static_cast<std::size_t>(n);
}

// --- Columns ---------------------------------------------------------------------------

// Whether every value of an integer dtype lies in an integer port's range (an int16 column for
// an int16 or int32 port), so that no value of a column of it needs to be looked at.
bool everyValueFits(const py::dtype& dtype, const SampleType& type) {
  const auto bits = 8 * dtype.itemsize();
  if (bits >= 64) return false;  // compared value by value
  const bool isSigned = dtype.kind() == 'i';
  const std::int64_t low = isSigned ? -(std::int64_t{1} << (bits - 1)) : 0;
  const std::int64_t high = isSigned ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
  return low >= type.min && high <= type.max;
}

// A plain (not a subclass) contiguous one-dimensional numpy array of exactly `dtype`, copied
// as it is: the common case of an input column, which needs no check value by value.
std::optional<py::array> sameTypeCopy(const py::handle& column, const py::dtype& dtype) {
  if (Py_TYPE(column.ptr()) != reinterpret_cast<PyTypeObject*>(numpy().ndarray.ptr())) return std::nullopt;
  const auto array = py::reinterpret_borrow<py::array>(column);
  const int same = PyObject_RichCompareBool(array.dtype().ptr(), dtype.ptr(), Py_EQ);
  if (same < 0) throw py::error_already_set();
  if (same != 1 || array.ndim() != 1 || (array.flags() & py::array::c_style) == 0) return std::nullopt;
  py::array copy(dtype, std::vector<py::ssize_t>{array.shape(0)});
  if (array.size() > 0) std::memcpy(copy.mutable_data(), array.data(), static_cast<std::size_t>(array.nbytes()));
  return copy;
}

// An input column as a plain one-dimensional view of the caller's numpy array (a subclass's own
// methods play no part in the checks); anything else is refused.
py::array plainColumn(const py::handle& column, const std::string& label) {
  const Numpy& np = numpy();
  if (!isInstance(column, np.ndarray)) typeError(label + ": expected a numpy array, got " + typeName(column));
  if (isInstance(column, np.maskedArray)) {
    typeError(label + ": expected a plain array, got a masked array (its masked samples have no value; fill them first)");
  }
  const auto array = py::reinterpret_borrow<py::array>(np.ndarray.attr("view")(column, np.ndarray));
  if (array.ndim() != 1) valueError(label + ": expected a one-dimensional column, got shape " + shapeText(array));
  return array;
}

// One input column: a one-dimensional numpy array of the port's kind, in any byte order and
// with any strides, checked whole before the block sees any of it. Returns a contiguous
// copy in the port's type and native byte order that only this call holds.
py::array columnSamples(const py::handle& column, const SampleType& type, const std::string& label) {
  const Numpy& np = numpy();
  // A plain contiguous array of the port's own dtype holds samples of the port already (an
  // integer dtype's every value is in its range).
  if (auto copy = sameTypeCopy(column, dtypeOf(type))) return *copy;
  const py::array array = plainColumn(column, label);
  const py::dtype dtype = array.dtype();
  const char kind = dtype.kind();
  const auto got = [&] { return py::str(py::handle(dtype)).cast<std::string>(); };
  const auto copy = [&] {
    return np.module.attr("array")(array, py::arg("dtype") = dtypeOf(type), py::arg("order") = "C", py::arg("copy") = true)
        .cast<py::array>();
  };
  if (isReal(type)) {
    // The port's real type in either byte order: a copy to native order changes no value.
    if (kind != 'f' || dtype.itemsize() != type.size || dtype.attr("subdtype").ptr() != Py_None) {
      typeError(label + ": expected " + numpyName(type.id) + " values, got dtype " + got() + " (convert with .astype(numpy." +
                numpyName(type.id) + "))");
    }
    return copy();
  }
  if ((kind != 'i' && kind != 'u' && kind != 'b') || dtype.attr("subdtype").ptr() != Py_None) {
    typeError(label + ": expected integer values for a " + type.name + " port, got dtype " + got());
  }
  if (array.size() > 0 && kind != 'b' && !everyValueFits(dtype, type)) {
    // Compared as Python integers: exact for every integer dtype, uint64 included.
    const py::object low = array.attr("min")().attr("item")();
    const py::object high = array.attr("max")().attr("item")();
    if (low < py::int_(type.min) || high > py::int_(type.max)) {
      valueError(label + ": expected " + sfb::runtime::expectation(type) + ", got values in [" + py::str(low).cast<std::string>() +
                 ", " + py::str(high).cast<std::string>() + "]");
    }
  }
  return copy();
}

py::object sampleToPython(const SampleType& type, const void* sample) {
  switch (type.id) {
    case SS_SINGLE: {
      float v;
      std::memcpy(&v, sample, sizeof v);
      return py::float_(static_cast<double>(v));
    }
    case SS_DOUBLE: {
      double v;
      std::memcpy(&v, sample, sizeof v);
      return py::float_(v);
    }
    case SS_BOOLEAN: return py::bool_(sfb::runtime::loadInteger(type, sample) != 0);
    default: return py::int_(sfb::runtime::loadInteger(type, sample));
  }
}

py::list portList(const std::vector<sfb::runtime::Port>& ports) {
  py::list list;
  for (const auto& p : ports) list.append(py::make_tuple(p.name, numpyName(p.type->id)));
  return list;
}

// Rows [0, rows) of each array, as arrays of their own.
py::list firstRows(const std::vector<py::array>& arrays, std::size_t from, std::size_t count, std::size_t rows) {
  py::list list;
  for (std::size_t k = from; k < from + count; ++k) {
    list.append(arrays[k].attr("__getitem__")(py::slice(0, static_cast<py::ssize_t>(rows), 1)).attr("copy")());
  }
  return list;
}

// A value given in real units for one step: a real number, an integer or a numpy scalar (or an
// array of shape () holding one), as a double.
double realNumber(py::handle value, const std::string& label) {
  const Numpy& np = numpy();
  if (isInstance(value, np.ndarray)) {
    const auto array = py::reinterpret_borrow<py::array>(value);
    if (array.ndim() != 0) typeError(label + ": expected one number, got an array of shape " + shapeText(array));
    value = value.attr("__getitem__")(py::tuple());
  }
  PyObject* object = value.ptr();
  if (PyBool_Check(object) || isInstance(value, np.boolean)) typeError(label + ": expected a real number, got a boolean");
  if (PyLong_Check(object) || isInstance(value, np.integer)) {
    const auto exact = py::reinterpret_steal<py::object>(PyNumber_Index(object));
    if (!exact) throw py::error_already_set();
    const double d = PyLong_AsDouble(exact.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      overflowError(label + ": expected a real number, got an integer beyond the range of a double");
    }
    return d;
  }
  if (!PyFloat_Check(object) && !isInstance(value, np.floating)) {
    typeError(label + ": expected a real number, got " + typeName(value));
  }
  const double d = PyFloat_AsDouble(object);
  if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return d;
}

// An input column in real units: a one-dimensional array of real numbers or integers, as a
// contiguous float64 copy only this call holds.
py::array realColumn(const py::handle& column, const std::string& label) {
  const Numpy& np = numpy();
  if (auto copy = sameTypeCopy(column, py::dtype::of<double>())) return *copy;
  const py::array array = plainColumn(column, label);
  const py::dtype dtype = array.dtype();
  const char kind = dtype.kind();
  if ((kind != 'f' && kind != 'i' && kind != 'u') || dtype.attr("subdtype").ptr() != Py_None) {
    typeError(label + ": expected real numbers, got dtype " + py::str(py::handle(dtype)).cast<std::string>());
  }
  return np.module.attr("array")(array, py::arg("dtype") = "float64", py::arg("order") = "C", py::arg("copy") = true)
      .cast<py::array>();
}

class PyBlock {
 public:
  PyBlock(const py::handle& module, const py::handle& parameters, const py::handle& folder, const py::handle& real,
          const py::handle& strict) {
    const std::string name = fileName(module, "module");
    const std::vector<GivenParameter> given = givenParameters(parameters, name);
    sfb::runtime::EngineeringOptions options;
    options.realUnits = flag(real, name + ": real");
    options.strict = flag(strict, name + ": strict");
    options.folder = folder.is_none() ? std::string() : fileName(folder, "module folder");
    inCore([&] { eng_ = EngineeringBlock::open(name, given, options); });
    block_ = &eng_->live();
  }

  ~PyBlock() {
    // Closes a block still running; its module's code goes with it.
    const std::lock_guard<std::mutex> hold(coreLock());
    eng_.reset();
  }

  EngineeringBlock& engineering() { return *eng_; }

  // A port or leaf of this type is read and written in real units: every one but booleans
  // under real units.
  bool inUnits(const SampleType& type) const { return eng_->realUnits() && type.id != SS_BOOLEAN; }

  py::list takeWarnings() {
    const std::lock_guard<std::mutex> hold(coreLock());
    return textList(eng_->takeWarnings());
  }

  py::list parameterValues() {
    idle("read the parameters");
    const std::lock_guard<std::mutex> hold(coreLock());
    py::list values;
    for (double v : eng_->parameterValues()) values.append(v);
    return values;
  }

  PyBlock(const PyBlock&) = delete;
  PyBlock& operator=(const PyBlock&) = delete;

  // The block for a call that reads what it declared.
  LiveBlock& declared() { return *block_; }

  // The block for a call that drives it: refused while a run of it is under way (in another
  // thread, or in a signal handler that interrupted the run) and once it is closed.
  LiveBlock& live(const char* what) {
    idle(what);
    if (!block_->running()) valueError(block_->name() + ": cannot " + what + ": the block is closed");
    return *block_;
  }

  void idle(const char* what) const {
    if (busy_) valueError(block_->name() + ": cannot " + what + " while a run of the block is under way");
  }

  bool running() const { return busy_ || block_->running(); }

  py::tuple step(const py::handle& row) {
    LiveBlock& b = live("step");
    if (!PyTuple_Check(row.ptr()) && !PyList_Check(row.ptr())) {
      typeError(b.name() + ": expected the input values as a tuple or list, got " + typeName(row));
    }
    const auto values = py::reinterpret_borrow<py::sequence>(row);
    const auto& ports = b.inputs();
    if (values.size() != ports.size()) {
      valueError(b.name() + ": expected " + std::to_string(ports.size()) + " input values, got " + std::to_string(values.size()));
    }
    std::vector<py::object> held;
    std::vector<PyObject*> items;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      held.push_back(values[k]);
      items.push_back(held.back().ptr());
    }
    return py::reinterpret_steal<py::tuple>(stepRow(b, items.data()));
  }

  // Block.step as the interpreter calls it: one number per input port, by position or by port
  // name (keywords), straight from the call's arguments. The changes of the step's values are
  // told as ValueChangedWarning at the caller's line. Returns a new reference to the outputs.
  PyObject* stepCall(PyObject* const* args, std::size_t given, PyObject* names) {
    std::vector<std::string> told;
    const auto out = py::reinterpret_steal<py::object>(stepValues(args, given, names, told));
    tell(told, false);
    return out.inc_ref().ptr();
  }

  PyObject* stepValues(PyObject* const* args, std::size_t given, PyObject* names, std::vector<std::string>& told) {
    LiveBlock& b = live("step");
    const auto& ports = b.inputs();
    const std::size_t count = ports.size();
    const std::size_t named = names != nullptr ? static_cast<std::size_t>(PyTuple_GET_SIZE(names)) : 0;
    PyObject* fixed[16] = {};
    std::vector<PyObject*> more(count > 16 ? count : 0, nullptr);
    PyObject** row = count > 16 ? more.data() : fixed;
    if (named == 0) {
      if (given != count) {
        // A row given as one sequence is told as such before the count.
        for (std::size_t k = 0; k < std::min(given, count); ++k) {
          py::object holder;
          oneNumber(b, k, args[k], holder);
        }
        valueError(b.name() + ": expected " + std::to_string(count) + " input values, got " + std::to_string(given));
      }
      return stepRow(b, args, &told);
    }
    if (given > count) {
      valueError(b.name() + ": expected " + std::to_string(count) + " input values, got " + std::to_string(given + named));
    }
    std::copy(args, args + given, row);
    std::string unknown;
    for (std::size_t i = 0; i < named; ++i) {
      const std::string key = py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(names, static_cast<Py_ssize_t>(i))).cast<std::string>();
      std::size_t k = 0;
      while (k < count && key != portName(ports, k)) ++k;
      if (k == count) {
        unknown.append(unknown.empty() ? "" : ", ").append(key);
        continue;
      }
      if (k < given) typeError(b.name() + ": input " + key + " given twice");
      row[k] = args[given + i];
    }
    if (!unknown.empty()) {
      std::string expected;
      for (std::size_t k = 0; k < count; ++k) expected.append(k > 0 ? ", " : "").append(portName(ports, k));
      valueError(b.name() + ": unknown input port(s) " + unknown + "; expected " + expected);
    }
    std::string missing;
    for (std::size_t k = 0; k < count; ++k) {
      if (row[k] == nullptr) missing.append(missing.empty() ? "" : ", ").append(portName(ports, k));
    }
    if (!missing.empty()) valueError(b.name() + ": missing input port(s) " + missing);
    return stepRow(b, row, &told);
  }

  // Tells the value changes of the last call (or LINES) as ValueChangedWarning at the caller's line (the
  // innermost Python frame: this call has none of its own). A warnings filter of "error"
  // raises the first one; with `quiet`, when an exception is already on its way, nothing
  // replaces it.
  void tell(bool quiet) {
    std::vector<std::string> lines;
    {
      const std::lock_guard<std::mutex> hold(coreLock());
      lines = eng_->takeWarnings();
    }
    tell(lines, quiet);
  }
  static void tell(const std::vector<std::string>& lines, bool quiet) {
    if (lines.empty()) return;
    static auto* warn = new py::object(py::module_::import("warnings").attr("warn"));  // kept for the process
    for (const auto& line : lines) {
      try {
        (*warn)(text(line), py::handle(gValueChangedWarning), 1);
      } catch (py::error_already_set&) {
        if (!quiet) throw;
      }
    }
  }

  // The inputs, one array per port, each of `steps` samples; returns one array per output and,
  // when asked, one per state leaf.
  py::tuple run(const py::handle& columns, const py::handle& logState) {
    LiveBlock& b = live("run");
    const bool log = flag(logState, b.name() + ": log_state");
    const auto& ports = b.inputs();
    if (ports.empty()) valueError(b.name() + ": a block without inputs runs with steps=N");
    if (!PyList_Check(columns.ptr()) && !PyTuple_Check(columns.ptr())) {
      typeError(b.name() + ": expected the input columns as a list or tuple of arrays, got " + typeName(columns));
    }
    const auto given = py::reinterpret_borrow<py::sequence>(columns);
    if (given.size() != ports.size()) {
      valueError(b.name() + ": expected " + std::to_string(ports.size()) + " input columns, got " + std::to_string(given.size()));
    }
    std::vector<py::array> staged;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      const std::string label = portLabel("in", k, ports[k].name);
      if (inUnits(*ports[k].type)) {
        // Real units: converted by the layer, which tells (or under strict refusal refuses)
        // every value that changes, before the block sees any of them.
        const py::array reals = realColumn(given[k], label);
        const auto rows = static_cast<std::size_t>(reals.size());
        py::array samples(dtypeOf(*ports[k].type), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
        inCore([&] {
          eng_->inputSamples(k, static_cast<const double*>(reals.data()), rows, samples.mutable_data(), b.stepCount() + 1);
        });
        staged.push_back(samples);
      } else {
        staged.push_back(columnSamples(given[k], *ports[k].type, label));
      }
      if (staged.back().size() != staged.front().size()) {
        valueError(b.name() + ": expected columns of one length, got " + std::to_string(staged.front().size()) + " rows in in1 and " +
                   std::to_string(staged.back().size()) + " in in" + std::to_string(k + 1));
      }
    }
    return runSteps(b, staged, static_cast<std::size_t>(staged.front().size()), log);
  }

  py::tuple runWithoutInputs(const py::handle& steps, const py::handle& logState) {
    LiveBlock& b = live("run");
    const std::size_t count = stepCount(steps, b.name());
    const bool log = flag(logState, b.name() + ": log_state");
    if (!b.inputs().empty()) valueError(b.name() + ": expected input rows, not a step count");
    return runSteps(b, {}, count, log);
  }

  py::dict state() {
    idle("read the state");
    py::dict leaves;
    const std::lock_guard<std::mutex> hold(coreLock());
    const auto& all = block_->stateLeaves();
    for (std::size_t k = 0; k < all.size(); ++k) {
      const SampleType& type = *sfb::runtime::sampleType(all[k].dataTypeId);
      leaves[py::str(all[k].path)] = inUnits(type) ? py::object(py::float_(eng_->leafValue(k)))
                                                   : sampleToPython(type, block_->leafSample(all[k]));
    }
    return leaves;
  }

  void reinit() {
    LiveBlock& b = live("re-initialise");
    inCore([&] { b.reinit(); });
  }

  void setParameters(const py::handle& values, const py::handle& reinit) {
    LiveBlock& b = live("change parameters");
    const std::vector<GivenParameter> given = givenParameters(values, b.name());
    const bool now = flag(reinit, b.name() + ": reinit");
    inCore([&] { eng_->setParameters(given, now); });
  }

  void close() {
    idle("close");
    inCore([&] { eng_->close(); });
  }

 private:
  // Port K's value as one number: a list, tuple, dict or set is refused, and an array holding
  // one value is read as that value. `holder` keeps a value made here.
  PyObject* oneNumber(LiveBlock& b, std::size_t k, PyObject* value, py::object& holder) {
    if (PyFloat_CheckExact(value) || PyLong_CheckExact(value) || PyBool_Check(value)) return value;
    if (PyList_Check(value) || PyTuple_Check(value) || PyDict_Check(value) || PyAnySet_Check(value)) {
      typeError(b.name() + ": " + portLabel("in", k, b.inputs()[k].name) + ": expected one number, got a " + typeName(value));
    }
    if (isInstance(value, numpy().ndarray)) {
      const auto array = py::reinterpret_borrow<py::array>(value);
      if (array.ndim() > 0 && array.size() == 1) {
        holder = array.attr("reshape")(py::tuple());
        return holder.ptr();
      }
    }
    return value;
  }

  // One step on one value per input port, every one checked before the block sees any of
  // them; returns a new reference to the tuple of outputs. With `told`, the value changes of
  // the step are taken into it under the same hold of the core.
  PyObject* stepRow(LiveBlock& b, PyObject* const* values, std::vector<std::string>* told = nullptr) {
    const auto& ports = b.inputs();
    const std::size_t count = ports.size();
    constexpr std::size_t kFixed = 16;
    std::uint64_t fixedSlots[kFixed];
    double fixedReals[kFixed];
    char fixedThrough[kFixed] = {};
    std::vector<std::uint64_t> moreSlots(count > kFixed ? count : 0);
    std::vector<double> moreReals(count > kFixed ? count : 0);
    std::vector<char> moreThrough(count > kFixed ? count : 0, 0);
    std::uint64_t* slots = count > kFixed ? moreSlots.data() : fixedSlots;
    double* reals = count > kFixed ? moreReals.data() : fixedReals;
    // Ports whose value the layer converts (real units) or tells (a raw single that overflowed
    // to infinity or underflowed to zero on its way in).
    char* through = count > kFixed ? moreThrough.data() : fixedThrough;
    bool anyThrough = false;
    for (std::size_t k = 0; k < count; ++k) {
      py::object holder;
      const py::handle value = oneNumber(b, k, values[k], holder);
      if (inUnits(*ports[k].type)) {
        reals[k] = realNumber(value, portLabel("in", k, ports[k].name));
        through[k] = 1;
        anyThrough = true;
        continue;
      }
      slots[k] = scalarSample(value, ports[k], k);
      if (ports[k].type->id == SS_SINGLE) {
        float single;
        std::memcpy(&single, &slots[k], sizeof single);
        if (single == 0.0f || std::isinf(single)) {
          const double given = realNumber(value, portLabel("in", k, ports[k].name));
          if (given != 0.0 && std::isfinite(given)) {
            reals[k] = given;
            through[k] = 1;
            anyThrough = true;
          }
        }
      }
    }
    {
      const std::lock_guard<std::mutex> hold(coreLock());
      if (anyThrough) {
        try {
          for (std::size_t k = 0; k < count; ++k) {
            if (through[k] != 0) {
              // The layer rounds the double once to single; a value it tells is one whose single
              // is infinity or zero, so the sample is the same as the one rounded once above.
              std::uint64_t converted = 0;
              eng_->inputSamples(k, &reals[k], 1, &converted, b.stepCount() + 1);
              if (inUnits(*ports[k].type)) slots[k] = converted;
            }
          }
        } catch (const Failure& f) {
          raise(f);
        }
      }
      try {
        for (std::size_t k = 0; k < count; ++k) {
          std::memcpy(b.inputSample(k), &slots[k], static_cast<std::size_t>(ports[k].type->size));
        }
        b.step();
      } catch (const Failure& f) {
        raise(f, b.stepCount() + 1);
      }
      if (told != nullptr) *told = eng_->takeWarnings();
    }
    const auto& outs = b.outputs();
    py::tuple out(outs.size());
    for (std::size_t k = 0; k < outs.size(); ++k) {
      const SampleType& type = *outs[k].type;
      py::object value;
      if (inUnits(type)) {
        double v = 0.0;
        eng_->outputValues(k, b.outputSample(k), 1, &v);
        value = py::float_(v);
      } else {
        value = sampleToPython(type, b.outputSample(k));
      }
      PyTuple_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), value.release().ptr());
    }
    return out.release().ptr();
  }

  // Steps in chunks, each with the interpreter lock let go, so that other threads go on and
  // a signal (Ctrl-C) is seen between chunks. A run that stops early, by a block error or by
  // an exception from a signal handler, hands the rows it completed to the exception: its
  // `outputs` (one array per output port) and `states` (one per state leaf, or None).
  py::tuple runSteps(LiveBlock& b, const std::vector<py::array>& staged, std::size_t steps, bool logState) {
    // A chunk starts at 4096 steps and doubles while one takes under 20 ms: a signal waits
    // at most a few tens of milliseconds, and a busy thread costs a fast block little.
    std::size_t chunk = 4096;
    constexpr std::size_t kLargestChunk = std::size_t{1} << 22;
    constexpr auto kChunkTime = std::chrono::milliseconds(20);
    const auto& outs = b.outputs();
    const auto& leaves = b.stateLeaves();
    std::vector<py::array> arrays;
    std::vector<std::size_t> sizes;
    const auto add = [&](const SampleType& type) {
      arrays.emplace_back(dtypeOf(type), std::vector<py::ssize_t>{static_cast<py::ssize_t>(steps)});
      sizes.push_back(static_cast<std::size_t>(type.size));
    };
    for (const auto& port : outs) add(*port.type);
    if (logState) {
      for (const auto& leaf : leaves) add(*sfb::runtime::sampleType(leaf.dataTypeId));
    }
    // Under real units every array but booleans' is handed over as float64 numbers.
    const auto units = [&](const py::list& raw, bool leaf) {
      py::list converted;
      for (std::size_t k = 0; k < raw.size(); ++k) {
        const auto a = raw[k].cast<py::array>();
        const std::size_t i = k;
        const SampleType& type = leaf ? *sfb::runtime::sampleType(leaves[i].dataTypeId) : *outs[i].type;
        if (!inUnits(type)) {
          converted.append(a);
          continue;
        }
        const auto rows = static_cast<std::size_t>(a.size());
        py::array_t<double> values(static_cast<py::ssize_t>(rows));
        if (leaf) {
          eng_->leafValues(i, a.data(), rows, values.mutable_data());
        } else {
          eng_->outputValues(i, a.data(), rows, values.mutable_data());
        }
        converted.append(values);
      }
      return converted;
    };
    const auto partial = [&](py::object error, std::size_t rows) {
      error.attr("outputs") = units(firstRows(arrays, 0, outs.size(), rows), false);
      error.attr("states") =
          logState ? py::object(units(firstRows(arrays, outs.size(), leaves.size(), rows), true)) : py::object(py::none());
    };
    std::vector<const void*> in(staged.size());
    std::vector<void*> out(arrays.size());
    const unsigned long long first = b.stepCount();
    busy_ = true;
    struct Idle {
      bool& busy;
      ~Idle() { busy = false; }
    } idleAgain{busy_};
    for (std::size_t done = 0; done < steps;) {
      const std::size_t n = std::min(chunk, steps - done);
      for (std::size_t k = 0; k < staged.size(); ++k) {
        in[k] = static_cast<const char*>(staged[k].data()) + done * static_cast<std::size_t>(b.inputs()[k].type->size);
      }
      for (std::size_t k = 0; k < arrays.size(); ++k) out[k] = static_cast<char*>(arrays[k].mutable_data()) + done * sizes[k];
      std::optional<Failure> failure;
      const auto started = std::chrono::steady_clock::now();
      {
        const py::gil_scoped_release release;
        const std::lock_guard<std::mutex> hold(coreLock());
        try {
          b.run(n, in.data(), out.data(), logState ? out.data() + outs.size() : nullptr);
        } catch (const Failure& f) {
          failure = f;
        }
      }
      if (chunk < kLargestChunk && std::chrono::steady_clock::now() - started < kChunkTime) chunk *= 2;
      if (failure) {
        try {
          raise(*failure, b.stepCount() + 1);
        } catch (py::error_already_set& e) {
          if (e.matches(gBlockError)) partial(e.value(), static_cast<std::size_t>(b.stepCount() - first));
          throw;
        }
      }
      done += n;
      if (PyErr_CheckSignals() != 0) {
        py::error_already_set e;
        if (PyExceptionInstance_Check(e.value().ptr())) partial(e.value(), done);
        throw e;
      }
    }
    py::list outputs;
    for (std::size_t k = 0; k < outs.size(); ++k) outputs.append(arrays[k]);
    py::list states;
    if (logState) {
      for (std::size_t k = 0; k < leaves.size(); ++k) states.append(arrays[outs.size() + k]);
    }
    return py::make_tuple(units(outputs, false), units(states, true));
  }

  std::unique_ptr<EngineeringBlock> eng_;
  LiveBlock* block_ = nullptr;  // eng_'s live block
  bool busy_ = false;  // a run is under way; read and written with the interpreter lock held
};

// --- Batches ---------------------------------------------------------------------------

// One batch parameter's values: a single value for every instance (a number, a numpy scalar,
// an array of shape () or a str as written) or one per instance (a list, tuple or
// one-dimensional array); each becomes the text the engineering layer reads.
std::vector<std::string> batchTexts(const py::handle& value, const std::string& label) {
  PyObject* object = value.ptr();
  const Numpy& np = numpy();
  const bool array = isInstance(value, np.ndarray);
  if (array && isInstance(value, np.maskedArray)) {
    typeError(label + ": expected a plain array, got a masked array (its masked values have no value; fill them first)");
  }
  if (array && py::reinterpret_borrow<py::array>(value).ndim() == 0) {
    return {dialogText(value.attr("__getitem__")(py::tuple()), label)};
  }
  if (!array && !PyList_Check(object) && !PyTuple_Check(object)) return {dialogText(value, label)};
  if (array && py::reinterpret_borrow<py::array>(value).ndim() != 1) {
    valueError(label + ": expected one value for every instance or a one-dimensional array of one value per instance, got shape " +
               shapeText(py::reinterpret_borrow<py::array>(value)));
  }
  std::vector<std::string> texts;
  std::size_t j = 0;
  for (const py::handle item : value) {
    ++j;
    const std::string where = label + ", instance " + std::to_string(j);
    if (PyList_Check(item.ptr()) || PyTuple_Check(item.ptr()) || isInstance(item, np.ndarray)) {
      typeError(where + ": expected a number, got " + typeName(item));
    }
    texts.push_back(dialogText(item, where));
  }
  return texts;
}

// Batch parameters as a list or tuple: each a value (by position) or a (name, value) pair,
// each value one for every instance or one per instance.
std::vector<sfb::runtime::BatchParameter> batchParameters(const py::handle& values, const std::string& module) {
  return parameterList<sfb::runtime::BatchParameter>(
      values, module, [](const py::handle& item, const std::string& label, sfb::runtime::BatchParameter& g) {
        g.texts = batchTexts(item, label);
      });
}

// A value for every instance: anything that is not a list, a tuple or an array of one
// dimension or more.
bool sharedValue(const py::handle& value) {
  if (PyFloat_CheckExact(value.ptr()) || PyLong_CheckExact(value.ptr()) || PyBool_Check(value.ptr())) return true;
  if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) return false;
  return !isInstance(value, numpy().ndarray) || py::reinterpret_borrow<py::array>(value).ndim() == 0;
}

class PyBatch {
 public:
  PyBatch(const py::handle& module, const py::handle& instances, const py::handle& parameters, const py::handle& folder,
          const py::handle& real, const py::handle& strict) {
    const std::string name = fileName(module, "module");
    const std::size_t n = stepCount(instances, name, "instances");
    const std::vector<sfb::runtime::BatchParameter> given = batchParameters(parameters, name);
    sfb::runtime::EngineeringOptions options;
    options.realUnits = flag(real, name + ": real");
    options.strict = flag(strict, name + ": strict");
    options.folder = folder.is_none() ? std::string() : fileName(folder, "module folder");
    strict_ = options.strict;
    inCore([&] { batch_ = BatchBlock::open(name, n, given, options); });
  }

  ~PyBatch() {
    // Closes a batch still running; its module's code goes with it.
    const std::lock_guard<std::mutex> hold(coreLock());
    batch_.reset();
  }

  PyBatch(const PyBatch&) = delete;
  PyBatch& operator=(const PyBatch&) = delete;

  BatchBlock& declared() { return *batch_; }
  bool strict() const { return strict_; }
  bool running() const { return busy_ || batch_->running(); }
  std::size_t size() const { return batch_->size(); }

  bool inUnits(const SampleType& type) const { return batch_->realUnits() && type.id != SS_BOOLEAN; }

  py::list takeWarnings() {
    const std::lock_guard<std::mutex> hold(coreLock());
    return textList(batch_->takeWarnings());
  }

  // The dialog values in force, one list per instance.
  py::list parameterValues() {
    idle("read the parameters");
    const std::lock_guard<std::mutex> hold(coreLock());
    py::list rows;
    for (std::size_t j = 0; j < batch_->size(); ++j) {
      py::list row;
      for (double v : batch_->parameterValues(j)) row.append(v);
      rows.append(row);
    }
    return rows;
  }

  void idle(const char* what) const {
    if (busy_) valueError(batch_->name() + ": cannot " + what + " while the batch is stepping");
  }

  BatchBlock& live(const char* what) {
    idle(what);
    if (!batch_->running()) valueError(batch_->name() + ": cannot " + what + ": the batch is closed");
    return *batch_;
  }

  // One step of every instance: one value per input port, each one number for every
  // instance or one per instance; returns one array of n samples per output port.
  py::tuple step(const py::handle& row) {
    BatchBlock& b = live("step");
    if (!PyTuple_Check(row.ptr()) && !PyList_Check(row.ptr())) {
      typeError(b.name() + ": expected the input values as a tuple or list, got " + typeName(row));
    }
    const auto values = py::reinterpret_borrow<py::sequence>(row);
    const auto& ports = b.inputs();
    if (values.size() != ports.size()) {
      valueError(b.name() + ": expected " + std::to_string(ports.size()) + " input values, got " + std::to_string(values.size()));
    }
    const std::size_t n = b.size();
    // Every value is checked and converted before any instance sees one: one for every
    // instance into a slot of its own, n into an array.
    std::vector<py::array> staged(ports.size());
    std::vector<std::uint64_t> slots(ports.size(), 0);
    std::vector<unsigned char> shared(ports.size(), 0);
    std::vector<const void*> in(ports.size());
    for (std::size_t k = 0; k < ports.size(); ++k) {
      const SampleType& type = *ports[k].type;
      const auto label = [&] { return portLabel("in", k, ports[k].name); };
      if (sharedValue(values[k])) {
        shared[k] = 1;
        in[k] = &slots[k];
        if (inUnits(type)) {
          const double v = realNumber(values[k], label());
          convert(b, k, &v, 1, 1, &slots[k]);
          continue;
        }
        slots[k] = scalarSample(values[k], ports[k], k);
        if (type.id == SS_SINGLE) {
          // A raw single that overflowed to infinity or underflowed to zero is told.
          float single;
          std::memcpy(&single, &slots[k], sizeof single);
          if (single == 0.0f || std::isinf(single)) {
            const double given = realNumber(values[k], label());
            if (given != 0.0 && std::isfinite(given)) convert(b, k, &given, 1, 1, &slots[k]);
          }
        }
        continue;
      }
      staged[k] = column(b, k, values[k], n, label());
      in[k] = staged[k].data();
    }
    std::vector<py::array> arrays;
    std::vector<void*> out;
    for (const auto& port : b.outputs()) {
      arrays.emplace_back(dtypeOf(*port.type), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
      out.push_back(arrays.back().mutable_data());
    }
    const unsigned long long failing = b.stepCount() + 1;
    std::optional<Failure> failure;
    {
      busy_ = true;
      struct Idle {
        bool& busy;
        ~Idle() { busy = false; }  // runs after the interpreter lock is taken back
      } idleAgain{busy_};
      const py::gil_scoped_release release;
      const std::lock_guard<std::mutex> hold(coreLock());
      try {
        b.step(in.data(), shared.data(), out.data());
      } catch (const Failure& f) {
        failure = f;
      }
    }
    if (failure) raise(*failure, failing);
    py::tuple result(arrays.size());
    for (std::size_t k = 0; k < arrays.size(); ++k) result[k] = units(arrays[k], k, false);
    return result;
  }

  // STEPS steps of every instance: one array per input port, (steps, n) samples or (steps,)
  // samples given to every instance; returns one (steps, n) array per output port and, when
  // asked, one per state leaf.
  py::tuple run(const py::handle& columns, const py::handle& logState) {
    BatchBlock& b = live("run");
    const bool log = flag(logState, b.name() + ": log_state");
    const auto& ports = b.inputs();
    if (ports.empty()) valueError(b.name() + ": a block without inputs runs with steps=N");
    if (!PyList_Check(columns.ptr()) && !PyTuple_Check(columns.ptr())) {
      typeError(b.name() + ": expected the inputs as a list or tuple of arrays, got " + typeName(columns));
    }
    const auto given = py::reinterpret_borrow<py::sequence>(columns);
    if (given.size() != ports.size()) {
      valueError(b.name() + ": expected " + std::to_string(ports.size()) + " input arrays, got " + std::to_string(given.size()));
    }
    const Numpy& np = numpy();
    const std::size_t n = b.size();
    // The step count is the first array's; every array is checked before any is converted.
    std::vector<py::array> plain;
    std::vector<unsigned char> shared(ports.size(), 0);
    std::size_t steps = 0;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      const std::string label = portLabel("in", k, ports[k].name);
      const py::handle value = given[k];
      if (!isInstance(value, np.ndarray)) typeError(label + ": expected a numpy array, got " + typeName(value));
      if (isInstance(value, np.maskedArray)) {
        typeError(label + ": expected a plain array, got a masked array (its masked samples have no value; fill them first)");
      }
      const auto array = py::reinterpret_borrow<py::array>(np.ndarray.attr("view")(value, np.ndarray));
      const bool perInstance = array.ndim() == 2 && static_cast<std::size_t>(array.shape(1)) == n;
      if (!perInstance && array.ndim() != 1) {
        valueError(label + ": expected an array of shape (steps, " + std::to_string(n) +
                   ") (one column per instance) or (steps,) (the same samples for every instance), got shape " + shapeText(array));
      }
      const auto rows = static_cast<std::size_t>(array.shape(0));
      if (k == 0) steps = rows;
      if (rows != steps) {
        valueError(b.name() + ": expected arrays of one step count, got " + std::to_string(steps) + " steps in in1 and " +
                   std::to_string(rows) + " in " + label);
      }
      shared[k] = perInstance ? 0 : 1;
      plain.push_back(array);
    }
    std::vector<py::array> staged;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      const std::size_t perRow = shared[k] != 0 ? 1 : n;
      staged.push_back(column(b, k, plain[k].attr("reshape")(-1), steps * perRow, portLabel("in", k, ports[k].name), perRow));
    }
    return runSteps(b, staged, shared, steps, log);
  }

  py::tuple runWithoutInputs(const py::handle& steps, const py::handle& logState) {
    BatchBlock& b = live("run");
    const std::size_t count = stepCount(steps, b.name());
    const bool log = flag(logState, b.name() + ": log_state");
    if (!b.inputs().empty()) valueError(b.name() + ": expected input arrays, not a step count");
    return runSteps(b, {}, {}, count, log);
  }

  // Every state leaf by path: n samples each.
  py::dict state() {
    idle("read the state");
    py::dict leaves;
    const std::lock_guard<std::mutex> hold(coreLock());
    const auto& all = batch_->stateLeaves();
    for (std::size_t k = 0; k < all.size(); ++k) {
      py::array samples(dtypeOf(*sfb::runtime::sampleType(all[k].dataTypeId)),
                        std::vector<py::ssize_t>{static_cast<py::ssize_t>(batch_->size())});
      batch_->leafSamples(k, samples.mutable_data());
      leaves[py::str(all[k].path)] = units(samples, k, true);
    }
    return leaves;
  }

  void reinit() {
    BatchBlock& b = live("re-initialise");
    inCore([&] { b.reinit(); });
  }

  void setParameters(const py::handle& values, const py::handle& reinit) {
    BatchBlock& b = live("change parameters");
    const std::vector<sfb::runtime::BatchParameter> given = batchParameters(values, b.name());
    const bool now = flag(reinit, b.name() + ": reinit");
    inCore([&] { b.setParameters(given, now); });
  }

  void close() {
    idle("close");
    inCore([&] { batch_->close(); });
  }

 private:
  // Numbers to samples of input port k through the layer, which tells (or under strict
  // refusal refuses) every value that changes.
  void convert(BatchBlock& b, std::size_t k, const double* values, std::size_t count, std::size_t perRow, void* samples) {
    inCore([&] { b.inputSamples(k, values, count, perRow, samples); });
  }

  // COUNT samples of input port k from a one-dimensional array, in the port's type: raw
  // samples checked whole, or real numbers converted by the layer.
  py::array column(BatchBlock& b, std::size_t k, const py::handle& values, std::size_t count, const std::string& label,
                   std::size_t perRow = 0) {
    const SampleType& type = *b.inputs()[k].type;
    if (perRow == 0) perRow = count;
    const auto sized = [&](const py::array& a) {
      if (static_cast<std::size_t>(a.size()) != count) {
        valueError(label + ": expected " + std::to_string(count) + " values, one per instance, got " + std::to_string(a.size()));
      }
    };
    if (!inUnits(type)) {
      py::array samples = columnSamples(values, type, label);
      sized(samples);
      return samples;
    }
    const py::array reals = realColumn(values, label);
    sized(reals);
    py::array samples(dtypeOf(type), std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
    convert(b, k, static_cast<const double*>(reals.data()), count, perRow, samples.mutable_data());
    return samples;
  }

  // Samples of output port (or state leaf) k as the caller sees them: raw, or float64 numbers
  // in real units (booleans stay booleans).
  py::array units(const py::array& samples, std::size_t k, bool leaf) const {
    const SampleType& type =
        leaf ? *sfb::runtime::sampleType(batch_->stateLeaves()[k].dataTypeId) : *batch_->outputs()[k].type;
    if (!inUnits(type)) return samples;
    py::array_t<double> values(samples.request().shape);
    const auto count = static_cast<std::size_t>(samples.size());
    if (leaf) {
      batch_->leafValues(k, samples.data(), count, values.mutable_data());
    } else {
      batch_->outputValues(k, samples.data(), count, values.mutable_data());
    }
    return values;
  }

  // Steps in chunks, each with the interpreter lock let go, as a block's run does. A run that
  // stops early hands the rows it completed to the exception as `outputs` and `states`.
  py::tuple runSteps(BatchBlock& b, const std::vector<py::array>& staged, const std::vector<unsigned char>& shared,
                     std::size_t steps, bool logState) {
    const std::size_t n = b.size();
    // A chunk starts near 4096 instance steps and doubles while one takes under 20 ms.
    std::size_t chunk = std::max<std::size_t>(1, 4096 / n);
    const std::size_t largestChunk = std::max<std::size_t>(1, (std::size_t{1} << 22) / n);
    constexpr auto kChunkTime = std::chrono::milliseconds(20);
    const auto& outs = b.outputs();
    const auto& leaves = b.stateLeaves();
    std::vector<py::array> arrays;
    std::vector<std::size_t> sizes;
    const auto add = [&](const SampleType& type) {
      arrays.emplace_back(dtypeOf(type), std::vector<py::ssize_t>{static_cast<py::ssize_t>(steps), static_cast<py::ssize_t>(n)});
      sizes.push_back(static_cast<std::size_t>(type.size));
    };
    for (const auto& port : outs) add(*port.type);
    if (logState) {
      for (const auto& leaf : leaves) add(*sfb::runtime::sampleType(leaf.dataTypeId));
    }
    const auto handOver = [&](std::size_t from, std::size_t count, std::size_t rows, bool leaf) {
      py::list list;
      for (std::size_t k = 0; k < count; ++k) {
        py::array a = arrays[from + k];
        if (rows < steps) a = a.attr("__getitem__")(py::slice(0, static_cast<py::ssize_t>(rows), 1)).attr("copy")();
        list.append(units(a, k, leaf));
      }
      return list;
    };
    const auto partial = [&](py::object error, std::size_t rows) {
      error.attr("outputs") = handOver(0, outs.size(), rows, false);
      error.attr("states") = logState ? py::object(handOver(outs.size(), leaves.size(), rows, true)) : py::object(py::none());
    };
    std::vector<const void*> in(staged.size());
    std::vector<void*> out(arrays.size());
    const unsigned long long first = b.stepCount();
    busy_ = true;
    struct Idle {
      bool& busy;
      ~Idle() { busy = false; }
    } idleAgain{busy_};
    for (std::size_t done = 0; done < steps;) {
      const std::size_t count = std::min(chunk, steps - done);
      for (std::size_t k = 0; k < staged.size(); ++k) {
        const std::size_t perRow = shared[k] != 0 ? 1 : n;
        in[k] = static_cast<const char*>(staged[k].data()) + done * perRow * static_cast<std::size_t>(b.inputs()[k].type->size);
      }
      for (std::size_t k = 0; k < arrays.size(); ++k) out[k] = static_cast<char*>(arrays[k].mutable_data()) + done * n * sizes[k];
      std::optional<Failure> failure;
      const auto started = std::chrono::steady_clock::now();
      {
        const py::gil_scoped_release release;
        const std::lock_guard<std::mutex> hold(coreLock());
        try {
          b.run(count, in.data(), shared.empty() ? nullptr : shared.data(), out.data(),
                logState ? out.data() + outs.size() : nullptr);
        } catch (const Failure& f) {
          failure = f;
        }
      }
      if (chunk < largestChunk && std::chrono::steady_clock::now() - started < kChunkTime) chunk *= 2;
      if (failure) {
        const std::size_t completed = done + b.completedSteps();
        try {
          raise(*failure, first + completed + 1);
        } catch (py::error_already_set& e) {
          if (e.matches(gBlockError)) partial(e.value(), completed);
          throw;
        }
      }
      done += count;
      if (PyErr_CheckSignals() != 0) {
        py::error_already_set e;
        if (PyExceptionInstance_Check(e.value().ptr())) partial(e.value(), done);
        throw e;
      }
    }
    return py::make_tuple(handOver(0, outs.size(), steps, false),
                          logState ? handOver(outs.size(), leaves.size(), steps, true) : py::list());
  }

  std::unique_ptr<BatchBlock> batch_;
  bool strict_ = false;
  bool busy_ = false;  // the batch is stepping; read and written with the interpreter lock held
};

// The C++ object of type T behind a Python object, or null when the object is no T or was
// never opened (made with __new__ and no __init__: its C++ object was never constructed).
template <class T>
T* objectOf(const py::handle& self) {
  // Looked up once: the type is registered at import, before any call.
  static py::detail::type_info* const info = py::detail::get_type_info(typeid(T));
  if (info == nullptr || PyObject_TypeCheck(self.ptr(), info->type) == 0) return nullptr;
  auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
  const auto held = instance->get_value_and_holder(info);
  return held.holder_constructed() ? held.value_ptr<T>() : nullptr;
}

// The batch behind a Python object, or null when the object is no Batch or was never opened.
PyBatch* batchOf(const py::handle& self) { return objectOf<PyBatch>(self); }

PyBatch& openedBatch(const py::handle& self) {
  PyBatch* batch = batchOf(self);
  if (batch != nullptr) return *batch;
  if (!py::isinstance<PyBatch>(self)) typeError("expected a Batch, got " + typeName(self));
  valueError("the batch was never opened: open it with Batch(module, instances, parameters)");
}

[[noreturn]] void refuseBatchCopy(const py::handle& self) {
  PyBatch* batch = batchOf(self);
  typeError((batch != nullptr ? batch->declared().name() + ": " : std::string()) +
            "a batch of live blocks cannot be copied or pickled; open another batch of the module instead");
}

// The block behind a Python object, or null when the object is no Block or was never opened
// (made with Block.__new__ and no __init__: its C++ object was never constructed).
PyBlock* blockOf(const py::handle& self) { return objectOf<PyBlock>(self); }

// The object a method was called on, refused when it is not an opened block.
PyBlock& opened(const py::handle& self) {
  PyBlock* block = blockOf(self);
  if (block != nullptr) return *block;
  if (!py::isinstance<PyBlock>(self)) typeError("expected a Block, got " + typeName(self));
  valueError("the block was never opened: open it with Block(module, parameters)");
}

// The metadata of a module of the set, or a ValueError naming the nearest names.
const sfb::runtime::BlockInfo& knownBlock(const std::string& name) {
  const auto* info = sfb::runtime::findBlockInfo(name);
  if (info == nullptr) valueError(name + ": no module of that name in the block set" + sfb::runtime::didYouMean(name));
  return *info;
}

[[noreturn]] void refuseCopy(const py::handle& self) {
  PyBlock* block = blockOf(self);
  typeError((block != nullptr ? block->declared().name() + ": " : std::string()) +
            "a live block cannot be copied or pickled; open another block of the module instead");
}

// Block.step_values(*values, **by_name), called by the interpreter without pybind11's argument
// handling: a loop stepping a block pays for its own checks only.
PyObject* blockStepValues(PyObject* self, PyObject* const* args, Py_ssize_t given, PyObject* names) {
  PyBlock* block = nullptr;
  try {
    block = &opened(self);
    return block->stepCall(args, static_cast<std::size_t>(given), names);
  } catch (py::error_already_set& e) {
    if (block != nullptr) {
      try {
        block->tell(true);  // the exception waits in `e` meanwhile
      } catch (...) {
      }
    }
    e.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

PyMethodDef gStepValues = {"step_values", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(blockStepValues)),
                           METH_FASTCALL | METH_KEYWORDS,
                           "step_values(*values, **by_name): one step on one number per input port, by position or "
                           "by port name; returns the outputs as a tuple and tells the values changed on their way in "
                           "as ValueChangedWarning."};

// The properties and methods a Block and a Batch share, each the same call on the object
// OPENED finds behind `self`: what the module declared, the values in force, and the calls
// that drive, read and close it; a copy or pickle is refused by REFUSE_COPY.
template <class T, T& (*opened)(const py::handle&), void (*refuseCopy)(const py::handle&)>
void defineLiveCalls(py::class_<T>& cls) {
  cls.def_property_readonly("name", [](const py::handle& self) { return text(opened(self).declared().name()); })
      .def_property_readonly("inputs", [](const py::handle& self) { return portList(opened(self).declared().inputs()); })
      .def_property_readonly("outputs", [](const py::handle& self) { return portList(opened(self).declared().outputs()); })
      .def_property_readonly("state_leaves",
                             [](const py::handle& self) {
                               py::list list;
                               for (const auto& l : opened(self).declared().stateLeaves()) {
                                 list.append(py::make_tuple(l.path, numpyName(l.dataTypeId)));
                               }
                               return list;
                             })
      .def_property_readonly("parameters", [](const py::handle& self) { return opened(self).parameterValues(); })
      .def("take_warnings", [](const py::handle& self) { return opened(self).takeWarnings(); })
      .def_property_readonly("running", [](const py::handle& self) { return opened(self).running(); })
      .def_property_readonly("state", [](const py::handle& self) { return opened(self).state(); })
      .def("step", [](const py::handle& self, const py::handle& row) { return opened(self).step(row); }, py::arg("row"))
      .def("run", [](const py::handle& self, const py::handle& columns, const py::handle& logState) {
             return opened(self).run(columns, logState);
           }, py::arg("columns"), py::arg("log_state") = false)
      .def("run_steps", [](const py::handle& self, const py::handle& steps, const py::handle& logState) {
             return opened(self).runWithoutInputs(steps, logState);
           }, py::arg("steps"), py::arg("log_state") = false)
      .def("reinit", [](const py::handle& self) { opened(self).reinit(); })
      .def("set_parameters",
           [](const py::handle& self, const py::handle& values, const py::handle& reinit) {
             opened(self).setParameters(values, reinit);
           },
           py::arg("values"), py::arg("reinit") = false)
      .def("close", [](const py::handle& self) { opened(self).close(); })
      .def("__copy__", [](const py::handle& self) { refuseCopy(self); })
      .def("__deepcopy__", [](const py::handle& self, const py::handle&) { refuseCopy(self); })
      .def("__reduce_ex__", [](const py::handle& self, const py::handle&) { refuseCopy(self); })
      .def("__reduce__", [](const py::handle& self) { refuseCopy(self); });
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Live blocks of the block set, driven through the host core.";
  numpy();
  // Messages name Python's own options: real=True, strict=True, parameters by position.
  sfb::runtime::setFrontEndWords({"real=True", "strict=True", ""});
  py::dict attributes;
  attributes["step"] = py::none();
  attributes["outputs"] = py::none();
  attributes["states"] = py::none();
  gBlockError = PyErr_NewExceptionWithDoc(
      "sfblocks.BlockError",
      "A block reported an error; the message is the block's. `step` is the block's step that failed, counted from its "
      "opening (None when the failure was not at a step); after a run, `outputs` and `states` hold the rows the run "
      "completed before it.",
      PyExc_RuntimeError, attributes.ptr());
  if (gBlockError == nullptr) throw py::error_already_set();
  m.attr("BlockError") = py::reinterpret_borrow<py::object>(gBlockError);
  gValueChangedWarning = PyErr_NewExceptionWithDoc(
      "sfblocks.ValueChangedWarning",
      "A value changed on its way into a block; the message names the parameter or port, what was given and what the "
      "block got.",
      PyExc_UserWarning, nullptr);
  if (gValueChangedWarning == nullptr) throw py::error_already_set();
  m.attr("ValueChangedWarning") = py::reinterpret_borrow<py::object>(gValueChangedWarning);

  m.def("parameter_names", [](const py::handle& module) {
    py::list names;
    for (const auto& p : knownBlock(fileName(module, "module")).parameters) names.append(p.name);
    return names;
  }, py::arg("module"));
  m.def("describe", [](const py::handle& module) {
    return text(sfb::runtime::describeMetadata(knownBlock(fileName(module, "module"))).dump());
  }, py::arg("module"));

  py::class_<PyBlock> block(m, "Block");
  block
      .def(py::init<const py::handle&, const py::handle&, const py::handle&, const py::handle&, const py::handle&>(),
           py::arg("module"), py::arg("parameters"), py::arg("folder") = py::none(), py::arg("real") = false,
           py::arg("strict") = false)
      .def_property_readonly("parameter_names",
                             [](const py::handle& self) { return textList(opened(self).engineering().parameterNames()); })
      .def_property_readonly("applies",
                             [](const py::handle& self) {
                               EngineeringBlock& e = opened(self).engineering();
                               py::list list;
                               for (std::size_t i = 0; i < e.parameterNames().size(); ++i) {
                                 list.append(e.applies(i) == sfb::runtime::Applies::Reinit ? "reinit" : "step");
                               }
                               return list;
                             })
      .def_property_readonly("real", [](const py::handle& self) { return opened(self).engineering().realUnits(); })
      .def_property_readonly("strict", [](const py::handle& self) { return opened(self).engineering().strict(); });
  defineLiveCalls<PyBlock, opened, refuseCopy>(block);
  const auto stepValues = py::reinterpret_steal<py::object>(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(block.ptr()), &gStepValues));
  if (!stepValues) throw py::error_already_set();
  block.attr("step_values") = stepValues;

  py::class_<PyBatch> batch(m, "Batch");
  batch
      .def(py::init<const py::handle&, const py::handle&, const py::handle&, const py::handle&, const py::handle&,
                    const py::handle&>(),
           py::arg("module"), py::arg("instances"), py::arg("parameters"), py::arg("folder") = py::none(),
           py::arg("real") = false, py::arg("strict") = false)
      .def_property_readonly("size", [](const py::handle& self) { return openedBatch(self).size(); })
      .def_property_readonly("parameter_names",
                             [](const py::handle& self) { return textList(openedBatch(self).declared().parameterNames()); })
      .def_property_readonly("real", [](const py::handle& self) { return openedBatch(self).declared().realUnits(); })
      .def_property_readonly("strict", [](const py::handle& self) { return openedBatch(self).strict(); });
  defineLiveCalls<PyBatch, openedBatch, refuseBatchCopy>(batch);
}
