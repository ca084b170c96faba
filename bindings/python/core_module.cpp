// The Python front end of the host core: a live block as a Python object. This file converts
// values between Python/numpy and port samples and maps the core's failures to Python
// exceptions; everything else is the core's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_metadata.h"
#include "live_block.h"
#include "simstruct.h"

namespace py = pybind11;

namespace {

using sfb::runtime::SampleType;
using sfb::runtime::Failure;
using sfb::runtime::LiveBlock;

// Raised for an error status a block left; the message is the block's.
// Created once at import and kept for the life of the process.
PyObject* gBlockError = nullptr;

[[noreturn]] void raise(const Failure& f) {
  if (f.status() == sfb::runtime::kExitBlockError) {
    PyErr_SetString(gBlockError, f.what());
    throw py::error_already_set();
  }
  throw py::value_error(f.what());
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Failure& e) {
    raise(e);
  }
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

py::dtype dtypeOf(const SampleType& type) { return py::dtype(numpyName(type.id)); }

std::string portLabel(const std::string& kind, std::size_t k, const std::string& name) {
  return kind + std::to_string(k + 1) + (name.empty() ? "" : " (" + name + ")");
}

// One input column as a contiguous array of the port's type, checked whole before the block
// sees any of it.
py::array columnSamples(const py::array& column, const SampleType& type, const std::string& label) {
  const char kind = column.dtype().kind();
  py::module_ np = py::module_::import("numpy");
  if (type.id == SS_SINGLE || type.id == SS_DOUBLE) {
    if (!column.dtype().is(dtypeOf(type))) {
      throw py::type_error(label + ": expected " + numpyName(type.id) + " values, got dtype " +
                           py::str(column.dtype()).cast<std::string>() + " (convert with .astype(numpy." +
                           numpyName(type.id) + "))");
    }
    return np.attr("ascontiguousarray")(column);
  }
  if (kind != 'i' && kind != 'u' && kind != 'b') {
    throw py::type_error(label + ": expected integer values for a " + type.name + " port, got dtype " +
                         py::str(column.dtype()).cast<std::string>());
  }
  if (column.size() > 0 && kind != 'b') {
    // Compared as Python integers: exact for every integer dtype, uint64 included.
    const py::object low = column.attr("min")().attr("item")();
    const py::object high = column.attr("max")().attr("item")();
    if (low < py::int_(type.min) || high > py::int_(type.max)) {
      throw py::value_error(label + ": expected " + sfb::runtime::expectation(type) + ", got values in [" +
                            py::str(low).cast<std::string>() + ", " + py::str(high).cast<std::string>() + "]");
    }
  }
  return np.attr("ascontiguousarray")(column.attr("astype")(dtypeOf(type)));
}

// One Python value for input port k, checked like a column of one, into an 8-byte slot. Python
// ints, bools and floats take a direct path; numpy scalars go through the column check.
std::uint64_t scalarSample(const py::handle& value, const sfb::runtime::Port& port, std::size_t k) {
  const SampleType& type = *port.type;
  const auto label = [&] { return portLabel("in", k, port.name); };
  std::uint64_t slot = 0;
  PyObject* object = value.ptr();
  if (type.id == SS_SINGLE || type.id == SS_DOUBLE) {
    if (!PyFloat_Check(object) && !PyLong_Check(object) &&
        !py::isinstance(value, py::module_::import("numpy").attr("floating"))) {
      throw py::type_error(label() + ": expected a real number, got " + py::str(py::type::of(value)).cast<std::string>());
    }
    const double real = value.cast<double>();
    if (type.id == SS_SINGLE) {
      const auto single = static_cast<float>(real);  // rounded once to single
      std::memcpy(&slot, &single, sizeof single);
    } else {
      std::memcpy(&slot, &real, sizeof real);
    }
    return slot;
  }
  if (PyLong_Check(object)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow != 0 || v < type.min || v > type.max) {
      throw py::value_error(label() + ": expected " + sfb::runtime::expectation(type) + ", got " +
                            py::str(value).cast<std::string>());
    }
    sfb::runtime::storeInteger(type, v, &slot);
    return slot;
  }
  py::module_ np = py::module_::import("numpy");
  if (PyFloat_Check(object) || py::isinstance(value, np.attr("floating"))) {
    throw py::type_error(label() + ": expected an integer for a " + std::string(type.name) + " port, got a real number");
  }
  const py::array column = columnSamples(np.attr("asarray")(py::make_tuple(value)), type, label());
  std::memcpy(&slot, column.data(), static_cast<std::size_t>(type.size));
  return slot;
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

class PyBlock {
 public:
  PyBlock(const std::string& module, const std::vector<double>& parameters, const std::string& folder)
      : block_(guarded([&] { return LiveBlock::open(module, parameters, folder); })) {}

  LiveBlock& live() {
    if (!block_->running()) throw py::value_error(block_->name() + ": the block is closed");
    return *block_;
  }

  py::tuple step(const py::sequence& row) {
    LiveBlock& b = live();
    const auto& ports = b.inputs();
    if (static_cast<std::size_t>(py::len(row)) != ports.size()) {
      throw py::value_error(b.name() + ": expected " + std::to_string(ports.size()) + " input values, got " +
                            std::to_string(py::len(row)));
    }
    // Every value is checked before the block sees any of them.
    std::uint64_t staged[16];
    std::vector<std::uint64_t> more(ports.size() > 16 ? ports.size() : 0);
    std::uint64_t* slots = ports.size() > 16 ? more.data() : staged;
    for (std::size_t k = 0; k < ports.size(); ++k) slots[k] = scalarSample(row[k], ports[k], k);
    guarded([&] {
      for (std::size_t k = 0; k < ports.size(); ++k) std::memcpy(b.inputSample(k), &slots[k], static_cast<std::size_t>(ports[k].type->size));
      b.step();
    });
    py::tuple out(b.outputs().size());
    for (std::size_t k = 0; k < b.outputs().size(); ++k) out[k] = sampleToPython(*b.outputs()[k].type, b.outputSample(k));
    return out;
  }

  // The inputs, one array per port, each of `steps` samples; returns one array per output and,
  // when asked, one per state leaf.
  py::tuple run(const std::vector<py::array>& columns, bool logState) {
    LiveBlock& b = live();
    const auto& ports = b.inputs();
    if (columns.size() != ports.size()) {
      throw py::value_error(b.name() + ": expected " + std::to_string(ports.size()) + " input columns, got " +
                            std::to_string(columns.size()));
    }
    std::vector<py::array> staged;
    std::size_t steps = 0;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      staged.push_back(columnSamples(columns[k], *ports[k].type, portLabel("in", k, ports[k].name)));
      steps = static_cast<std::size_t>(staged.back().size());
    }
    if (ports.empty()) throw py::value_error(b.name() + ": a block without inputs runs with steps=N");
    return runSteps(b, staged, steps, logState);
  }

  py::tuple runWithoutInputs(std::size_t steps, bool logState) {
    LiveBlock& b = live();
    if (!b.inputs().empty()) throw py::value_error(b.name() + ": expected input rows, not a step count");
    return runSteps(b, {}, steps, logState);
  }

  py::dict state() {
    py::dict leaves;
    for (const auto& leaf : block_->stateLeaves()) {
      leaves[py::str(leaf.path)] = sampleToPython(*sfb::runtime::sampleType(leaf.dataTypeId), block_->leafSample(leaf));
    }
    return leaves;
  }

  std::unique_ptr<LiveBlock> block_;

 private:
  py::tuple runSteps(LiveBlock& b, const std::vector<py::array>& staged, std::size_t steps, bool logState) {
    const auto& outs = b.outputs();
    const auto& leaves = b.stateLeaves();
    std::vector<py::array> outArrays;
    std::vector<void*> outData;
    const auto add = [&](const SampleType& type) {
      outArrays.emplace_back(dtypeOf(type), std::vector<py::ssize_t>{static_cast<py::ssize_t>(steps)});
      outData.push_back(outArrays.back().mutable_data());
    };
    for (const auto& port : outs) add(*port.type);
    if (logState) {
      for (const auto& leaf : leaves) add(*sfb::runtime::sampleType(leaf.dataTypeId));
    }
    std::vector<const void*> in;
    for (const py::array& a : staged) in.push_back(a.data());
    guarded([&] { b.run(steps, in.data(), outData.data(), logState ? outData.data() + outs.size() : nullptr); });
    py::list outputs;
    for (std::size_t k = 0; k < outs.size(); ++k) outputs.append(outArrays[k]);
    py::list states;
    if (logState) {
      for (std::size_t k = 0; k < leaves.size(); ++k) states.append(outArrays[outs.size() + k]);
    }
    return py::make_tuple(outputs, states);
  }
};

py::list portList(const std::vector<sfb::runtime::Port>& ports) {
  py::list list;
  for (const auto& p : ports) list.append(py::make_tuple(p.name, numpyName(p.type->id)));
  return list;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Live blocks of the block set, driven through the host core.";
  gBlockError = PyErr_NewExceptionWithDoc("sfblocks.BlockError", "A block reported an error; the message is the block's.",
                                          PyExc_RuntimeError, nullptr);
  if (gBlockError == nullptr) throw py::error_already_set();
  m.attr("BlockError") = py::reinterpret_borrow<py::object>(gBlockError);

  m.def("parameter_names", [](const std::string& module) {
    std::vector<std::string> names;
    if (const auto* info = sfb::runtime::findBlockInfo(module)) {
      for (const auto& p : info->parameters) names.push_back(p.name);
    }
    return names;
  });

  py::class_<PyBlock>(m, "Block")
      .def(py::init<const std::string&, const std::vector<double>&, const std::string&>(), py::arg("module"),
           py::arg("parameters"), py::arg("folder") = "")
      .def_property_readonly("name", [](PyBlock& b) { return b.block_->name(); })
      .def_property_readonly("inputs", [](PyBlock& b) { return portList(b.block_->inputs()); })
      .def_property_readonly("outputs", [](PyBlock& b) { return portList(b.block_->outputs()); })
      .def_property_readonly("state_leaves",
                             [](PyBlock& b) {
                               py::list list;
                               for (const auto& l : b.block_->stateLeaves()) list.append(py::make_tuple(l.path, numpyName(l.dataTypeId)));
                               return list;
                             })
      .def_property_readonly("parameters", [](PyBlock& b) { return b.block_->dialogValues(); })
      .def_property_readonly("running", [](PyBlock& b) { return b.block_->running(); })
      .def("step", &PyBlock::step)
      .def("run", &PyBlock::run, py::arg("columns"), py::arg("log_state") = false)
      .def("run_steps", &PyBlock::runWithoutInputs, py::arg("steps"), py::arg("log_state") = false)
      .def_property_readonly("state", &PyBlock::state)
      .def("reinit", [](PyBlock& b) { guarded([&] { b.live().reinit(); }); })
      .def("set_parameters", [](PyBlock& b, const std::vector<double>& values) { guarded([&] { b.live().setParameters(values); }); })
      .def("close", [](PyBlock& b) { guarded([&] { b.block_->close(); }); });
}
