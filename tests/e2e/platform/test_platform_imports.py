"""The companion layer's modules import one another without a circle: a module that needs
another at load time must find it whole, whichever of them the host imports first."""
import ast
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PLATFORM = os.path.join(ROOT, "platform")


def import_graph():
    """Each module of the layer and the modules of the layer it imports, at its top or inside
    a function (an import put off to call time still closes a circle)."""
    names = {f[:-3] for f in os.listdir(PLATFORM) if f.endswith(".py")}
    graph = {}
    for name in names:
        with open(os.path.join(PLATFORM, name + ".py"), encoding="utf-8") as f:
            tree = ast.parse(f.read())
        found = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                found.update(a.name.split(".")[0] for a in node.names)
            elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
                found.add(node.module.split(".")[0])
        graph[name] = (found & names) - {name}
    return graph


def circles(graph):
    """Every import circle, each once, as the list of its modules from its least name on."""
    found = set()

    def walk(start, node, path):
        for nxt in graph[node]:
            if nxt == start:
                found.add(tuple(path))
            elif nxt > start and nxt not in path:
                walk(start, nxt, path + [nxt])

    for start in sorted(graph):
        walk(start, start, [start])
    return sorted(found)


def test_the_circle_finder_finds_a_circle():
    graph = {"a": {"b"}, "b": {"c"}, "c": {"a", "d"}, "d": {"b"}, "e": set()}
    assert circles(graph) == [("a", "b", "c"), ("b", "c", "d")]


def test_no_module_of_the_layer_is_part_of_an_import_circle():
    graph = import_graph()
    assert len(graph) > 30 and "functions" in graph["variable_management"]
    assert circles(graph) == []
