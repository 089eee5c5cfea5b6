import Kalvex.Model;
import Kalvex.ParseException;
import Kalvex.Parser;

/**
 * Long but legal inputs through the native library, one case per process (KalvexTest starts it as
 * a child, so that a crash fails the case instead of ending the suite). Runs the case on a thread
 * with the runtime's default stack, prints one line per finding and "done" at the end; exits
 * with status 1 when a check failed.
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
