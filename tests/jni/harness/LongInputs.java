import Kalvex.Model;
import Kalvex.ModelClient;
import Kalvex.ParseException;
import Kalvex.Parser;

/**
 * Long but legal inputs through the native library, one case per process (KalvexTest starts it as
 * a child, so that a crash fails the case instead of ending the suite). Runs the case on a thread
 * with the runtime's default stack (a case may start threads of its own), prints one line per
 * finding and "done" at the end; exits with status 1 when a check failed.
 */
public class LongInputs {
    static int failures = 0;

    static void check(boolean ok, String what) {
        System.out.println((ok ? "ok " : "FAILED ") + what);
        if (!ok) ++failures;
    }

    /** "a = 0.5 INIT y = 0 FLOW y = a op a op ... op a" with n operands. */
    static String chain(String op, int n) {
        StringBuilder b = new StringBuilder("a = 0.5 INIT y = 0 FLOW y = a");
        for (int i = 1; i < n; ++i) b.append(' ').append(op).append(" a");
        return b.toString();
    }

    /** "1 + 1 + ... + 1" with n ones. */
    static String ones(int n) {
        StringBuilder b = new StringBuilder("1");
        for (int i = 1; i < n; ++i) b.append(" + 1");
        return b.toString();
    }

    /** a0 = a1 + 1, ..., an = TIME and FLOW y = a0, written from a0 down or from an up. */
    static String equations(int n, boolean reversed) {
        StringBuilder b =
                new StringBuilder("STOPTIME = 1 DT = 0.5 METHOD euler INIT y = 0 FLOW y = a0 ");
        if (reversed) {
            b.append('a').append(n).append(" = TIME ");
            for (int i = n - 1; i >= 0; --i)
                b.append('a').append(i).append(" = a").append(i + 1).append(" + 1 ");
        } else {
            for (int i = 0; i < n; ++i)
                b.append('a').append(i).append(" = a").append(i + 1).append(" + 1 ");
            b.append('a').append(n).append(" = TIME ");
        }
        return b.toString();
    }

    // The place where a chain of n operands becomes too tall: its 4000th operator.
    static final int limit = 4000;

    static int operatorAt(String op, int k) {
        return "a = 0.5 INIT y = 0 FLOW y = a".length() + (k - 1) * (op.length() + 3) + 1;
    }

    static void tooComplexModel(String op, int n) {
        Model m = new Model();
        check(!m.compile(chain(op, n)), op + " x " + n + " refused");
        String want = "Token at offset " + operatorAt(op, limit) + " length " + op.length()
                + ": expression too complex";
        check(want.equals(m.emsg), op + " x " + n + ": " + m.emsg);
        m.free();
    }

    static void tooComplexExpression(boolean parse, int n) {
        String text = ones(n);
        try {
            if (parse)
                Parser.parse(text);
            else
                Parser.evaluate(text);
            check(false, (parse ? "parse" : "evaluate") + " of " + n + " terms refused");
        } catch (ParseException e) {
            check("expression too complex".equals(e.getMessage()), "message " + e.getMessage());
            check(e.token.offset == 2 + (limit - 1) * 4, "offset " + e.token.offset);
        } catch (Exception e) {
            check(false, "exception " + e);
        }
    }

    // Nesting as deep as the parser allows (parentheses, indices, arguments).
    static final int deepest = 255;

    /** open n times, then inner, then close n times. */
    static String nested(String open, String inner, String close, int n) {
        return open.repeat(n) + inner + close.repeat(n);
    }

    /**
     * Models as tall or as deeply nested as the parser allows, each defining the flow of y (and
     * a reservoir z for calcflow), with the flow at the initial state computed here.
     */
    static Object[][] deepModels() {
        double alternating = 0.5;
        for (int i = 1; i < limit; ++i) alternating = alternating < 0.5 ? 1 : 0;
        // Each call adds two to the height (the call and its argument list).
        int calls = deepest - 5;
        int inner = limit - 2 * calls - 10;
        String sum = "a + ".repeat(inner) + "a";
        return new Object[][] {
                {"a chain of +", chain("+", limit), 0.5 * limit},
                {"a chain of <", chain("<", limit), alternating},
                {"indices in indices",
                        "a[1..2] = 1 INIT y = 0 FLOW y = " + nested("a[", "1", "]", deepest), 1.0},
                {"a chain in nested calls",
                        "a = 0.5 INIT y = 0 FLOW y = " + nested("max(a, ", sum, ")", calls),
                        0.5 * (inner + 1)},
        };
    }

    /** Runs body on a new thread with that stack size (0: the runtime's default), waits for it. */
    static void onThread(long stackSize, String what, Body body) throws Exception {
        Throwable[] thrown = {null};
        Thread t = new Thread(null, () -> {
            try {
                body.run();
            } catch (Throwable e) {
                thrown[0] = e;
            }
        }, what, stackSize);
        t.start();
        t.join();
        if (thrown[0] != null) check(false, what + " threw " + thrown[0]);
    }

    interface Body {
        void run() throws Exception;
    }

    /** The deepest inputs through every entry that walks trees, with their results or messages. */
    static void deepInputs(String on) throws Exception {
        Model m = new Model();
        for (Object[] row : deepModels()) {
            String what = on + ", " + row[0];
            // Each compile replaces (deletes) the model before it.
            check(m.compile(row[1] + " INIT z = 1 FLOW z = -z"), what + " compiles: " + m.emsg);
            double[] yv = {0}, zv = {1};
            check(m.calcflow(m.findsym("y"), m.findsym("z"), yv, zv), what + " flows: " + m.emsg);
            check(yv[0] == (double) row[2], what + " flow of y " + yv[0] + ", want " + row[2]);
            int y = m.findsym("y");
            int a = m.run(new int[] {y}, false, false);
            double[] slow = new double[a];
            m.getdata(y, slow);
            int b = m.run(new int[] {y}, true, false);
            double[] fast = new double[b];
            m.getdata(y, fast);
            check(a > 1 && a == b && java.util.Arrays.equals(slow, fast),
                    what + " runs alike interpreted and compiled: " + a + ", " + b + " " + m.emsg);
        }
        m.free();
        check(m.mptr == 0, on + ": freed");

        // Past the limits: refused with a message.
        check(!m.compile(chain("+", 30000)) && m.emsg.endsWith(": expression too complex"),
                on + ", too tall: " + m.emsg);
        String parens = nested("(", "1", ")", 100000);
        check(!m.compile("x = " + parens) && m.emsg.endsWith(": expression too deeply nested"),
                on + ", too deep: " + m.emsg);

        check(Parser.evaluate(ones(limit)) == limit, on + ", evaluate of " + limit + " ones");
        String names = chain("+", limit).substring("a = 0.5 INIT y = 0 FLOW y = ".length());
        check(Parser.parse(names).length == limit, on + ", parse of " + limit + " names");
        String sines = nested("sin(", "0", ")", deepest);
        check(Parser.evaluate(sines) == 0, on + ", evaluate of " + deepest + " nested calls");
        check(Parser.parse(nested("a[", "1", "]", deepest)).length == deepest,
                on + ", parse of " + deepest + " nested indices");
        String[][] refused = {
                {ones(30000), "expression too complex"}, {parens, "expression too deeply nested"}};
        for (String[] r : refused) {
            for (boolean parse : new boolean[] {true, false}) {
                try {
                    if (parse)
                        Parser.parse(r[0]);
                    else
                        Parser.evaluate(r[0]);
                    check(false, on + ": no exception for " + r[1]);
                } catch (ParseException e) {
                    check(r[1].equals(e.getMessage()), on + ": " + e.getMessage());
                }
            }
        }

        // A dataset fetched from Java while a tall model is built and run, by a client that
        // itself evaluates a tall expression.
        ModelClient client = (name, twoD) -> {
            double v = 0;
            try {
                v = Parser.evaluate(ones(limit));
            } catch (Exception e) {
                check(false, on + ": the client's evaluate threw " + e);
            }
            return new double[][] {{0, 1}, {0, v}};
        };
        m.pmc = m.createProxyModelClient(client);
        m.emsg = null;
        String sum = "k + ".repeat(limit - 1) + "#pop(1)";
        check(m.compile("k = 1 x = " + sum), on + ", a dataset in a tall model: " + m.emsg);
        int x = m.findsym("x");
        for (boolean fast : new boolean[] {false, true}) {
            int rows = m.run(new int[] {x}, fast, true);
            double[] v = new double[Math.max(rows, 1)];
            check(rows > 0 && m.getdata(x, v) && v[0] == 2 * limit - 1,
                    on + ", a dataset in a tall model, fast " + fast + ": " + v[0] + " " + m.emsg);
        }
        m.free();
    }

    static void runCase(String name) throws Exception {
        switch (name) {
            case "operator chains at the limit": {
                for (String op : new String[] {"+", "*", "/", "AND", "OR", "<"}) {
                    Model m = new Model();
                    check(m.compile(chain(op, limit)), op + " x " + limit + " compiles: " + m.emsg);
                    int y = m.findsym("y");
                    int a = m.run(new int[] {y}, false, false);
                    int b = m.run(new int[] {y}, true, false);
                    check(a > 1 && a == b, op + " runs interpreted and compiled: " + a + ", " + b);
                    m.free();
                }
                check(Parser.evaluate(ones(limit)) == limit, "evaluate of " + limit + " ones");
                String names = chain("+", limit).substring("a = 0.5 INIT y = 0 FLOW y = ".length());
                check(Parser.parse(names).length == limit, "parse of " + limit + " names");
                break;
            }
            case "operator chains past the limit":
                for (String op : new String[] {"+", "-", "*", "/", "AND", "OR", "<="})
                    tooComplexModel(op, 30000);
                tooComplexModel("+", 300000);
                tooComplexExpression(true, 30000);
                tooComplexExpression(false, 30000);
                tooComplexExpression(false, 300000);
                break;
            case "equation chains": {
                int n = 100000;
                for (boolean reversed : new boolean[] {false, true}) {
                    Model m = new Model();
                    String what = reversed ? "reversed" : "forward";
                    check(m.compile(equations(n, reversed)), what + " chain compiles: " + m.emsg);
                    int a0 = m.findsym("a0");
                    for (boolean fast : new boolean[] {false, true}) {
                        int rows = m.run(new int[] {8, a0}, fast, true);
                        double[] v = new double[rows];
                        check(rows == 3 && m.getdata(a0, v), what + " run " + rows + " " + m.emsg);
                        check(rows == 3 && v[2] == 1.0 + n,
                                what + " a0 = TIME + n: " + (rows == 3 ? v[2] : -1));
                    }
                    m.free();
                }
                break;
            }
            case "deep inputs on small stacks":
                // A thread pool's small stacks (the runtime raises 128 KB to its least), and the
                // default.
                for (long size : new long[] {128 << 10, 256 << 10, 0}) {
                    String on = size == 0 ? "default stack" : (size >> 10) + " KB stack";
                    onThread(size, on, () -> deepInputs(on));
                }
                break;
            default:
                check(false, "unknown case " + name);
        }
    }

    public static void main(String[] args) throws Exception {
        String name = String.join(" ", args);
        Throwable[] thrown = {null};
        // A thread with the runtime's default stack size, as the editor's threads have.
        Thread t = new Thread(() -> {
            try {
                runCase(name);
            } catch (Throwable e) {
                thrown[0] = e;
            }
        });
        t.start();
        t.join();
        if (thrown[0] != null) check(false, "threw " + thrown[0]);
        System.out.println("done");
        System.exit(failures > 0 ? 1 : 0);
    }
}
